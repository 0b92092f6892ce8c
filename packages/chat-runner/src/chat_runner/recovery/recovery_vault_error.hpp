#pragma once

// The one error of every recovery vault operation: nine kinds, each with a fixed text. The
// operating-system and JSON causes are kept beside the text, never inside it.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <system_error>
#include <variant>

#include "core/domain/domain_error.hpp"

namespace tarno::chat_runner::recovery {

class RecoveryVaultError {
 public:
  struct Io {
    std::error_code error;
    bool operator==(const Io&) const = default;
  };
  struct Serialization {
    std::string message;  // the JSON reader's or writer's text
    bool operator==(const Serialization&) const = default;
  };
  struct Crypto {
    bool operator==(const Crypto&) const = default;
  };
  struct Domain {
    core::DomainError error;
    bool operator==(const Domain&) const = default;
  };
  struct Corrupt {
    std::string label;
    bool operator==(const Corrupt&) const = default;
  };
  struct InvalidTransition {
    std::string from;
    std::string to;
    bool operator==(const InvalidTransition&) const = default;
  };
  struct BindingMismatch {
    std::string label;
    bool operator==(const BindingMismatch&) const = default;
  };
  struct NotFound {
    bool operator==(const NotFound&) const = default;
  };
  struct AlreadyExists {
    bool operator==(const AlreadyExists&) const = default;
  };
  using Variant = std::variant<Io, Serialization, Crypto, Domain, Corrupt, InvalidTransition,
                               BindingMismatch, NotFound, AlreadyExists>;

  template <class Alternative>
  requires(!std::is_same_v<std::remove_cvref_t<Alternative>, RecoveryVaultError> &&
           std::is_constructible_v<Variant, Alternative>)
  RecoveryVaultError(Alternative&& alternative)
      : value_(std::forward<Alternative>(alternative)) {}
  RecoveryVaultError(core::DomainError error) : value_(Domain{std::move(error)}) {}

  static RecoveryVaultError io(int error_number) {
    return Io{std::error_code(error_number, std::generic_category())};
  }
  static RecoveryVaultError corrupt(std::string label) { return Corrupt{std::move(label)}; }
  static RecoveryVaultError binding_mismatch(std::string label) {
    return BindingMismatch{std::move(label)};
  }

  const Variant& variant() const { return value_; }
  template <class Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&value_);
  }
  template <class Alternative>
  bool is() const {
    return std::holds_alternative<Alternative>(value_);
  }

  // The fixed text, e.g. "local recovery record is corrupt: effect WAL chain".
  std::string message() const;
  // The underlying cause's text for Io, Serialization and Domain; empty for the others.
  std::string cause() const;

  bool operator==(const RecoveryVaultError&) const = default;

 private:
  Variant value_;
};

std::ostream& operator<<(std::ostream& out, const RecoveryVaultError& error);

}  // namespace tarno::chat_runner::recovery
