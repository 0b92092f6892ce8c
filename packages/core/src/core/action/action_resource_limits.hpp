#pragma once

// The bounds of one action's run. Absent memory or processor-time bounds mean no bound and are
// written as null, so they still appear in the action hash.

#include <cstdint>
#include <expected>
#include <optional>

#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct ActionResourceLimits {
  static constexpr std::uint64_t kMaxTimeoutMs = 3'600'000;
  static constexpr std::uint64_t kMaxOutputBytes = 16'777'216;
  static constexpr std::uint64_t kMaxMemoryBytes = 17'179'869'184;
  static constexpr std::uint64_t kMaxCpuTimeMs = 3'600'000;

  std::uint64_t timeout_ms = 0;
  std::uint64_t max_output_bytes = 0;
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::uint64_t> cpu_time_ms;

  // Every zero first (NilId, the timeout as "action_timeout_ms"), then every ceiling
  // (ResourceLimitExceeded), each in member order.
  std::expected<void, DomainError> validate() const;

  bool operator==(const ActionResourceLimits&) const = default;
};
TARNO_JSON_DECLARE(ActionResourceLimits);

}  // namespace tarno::core
