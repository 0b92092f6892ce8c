#pragma once

// The one failure of every tool provider, with fixed texts. The action pipeline maps each kind
// to a reason code; the text itself never leaves the Station.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>

#include "chat_runner/providers/provider_vocabulary.hpp"
#include "chat_runner/runner_error.hpp"
#include "core/domain/domain_error.hpp"

namespace tarno::chat_runner::providers {

// Declaration order matches ProviderError::Variant's alternatives.
enum class ProviderErrorKind : std::uint8_t {
  UnknownTool,
  ToolDisabled,
  CapabilityDisabled,
  Unavailable,
  InvalidConfiguration,
  InvalidArguments,
  Execution,
  Cancelled,
  RecoveryUnavailable,
  StationDescriptor,
};

class ProviderError {
 public:
  struct UnknownTool {
    std::string tool;
    bool operator==(const UnknownTool&) const = default;
  };
  struct ToolDisabled {
    std::string tool;
    bool operator==(const ToolDisabled&) const = default;
  };
  struct CapabilityDisabled {
    ProviderCapability capability;
    bool operator==(const CapabilityDisabled&) const = default;
  };
  struct Unavailable {
    std::string message;
    bool operator==(const Unavailable&) const = default;
  };
  struct InvalidConfiguration {
    std::string message;
    bool operator==(const InvalidConfiguration&) const = default;
  };
  struct InvalidArguments {
    std::string message;
    bool operator==(const InvalidArguments&) const = default;
  };
  struct Execution {
    std::string message;
    bool operator==(const Execution&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  struct RecoveryUnavailable {
    bool operator==(const RecoveryUnavailable&) const = default;
  };
  struct StationDescriptor {
    core::DomainError error;
    bool operator==(const StationDescriptor&) const = default;
  };

  using Variant =
      std::variant<UnknownTool, ToolDisabled, CapabilityDisabled, Unavailable, InvalidConfiguration,
                   InvalidArguments, Execution, Cancelled, RecoveryUnavailable, StationDescriptor>;

  template <typename Alternative>
  requires std::is_constructible_v<Variant, Alternative&&> &&
      (!std::is_same_v<std::remove_cvref_t<Alternative>, ProviderError>)
          ProviderError(Alternative&& alternative)
      : value_(std::forward<Alternative>(alternative)) {}

  ProviderErrorKind kind() const { return static_cast<ProviderErrorKind>(value_.index()); }
  const Variant& variant() const { return value_; }
  template <typename Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&value_);
  }

  // Display text, e.g. "unknown tool: fs.delete".
  std::string message() const;
  // Diagnostic text: the variant name and its payload, e.g. `UnknownTool("fs.delete")`,
  // `CapabilityDisabled(ProcessExecHost)`, `Cancelled`.
  std::string debug() const;
  // The underlying failure: only a Station descriptor error has one.
  const core::DomainError* source() const;

  bool operator==(const ProviderError&) const = default;

 private:
  Variant value_;
};

std::ostream& operator<<(std::ostream& out, const ProviderError& error);

// The runtime's general failure carries a provider failure's text unchanged.
RunnerError to_runner_error(const ProviderError& error);

}  // namespace tarno::chat_runner::providers
