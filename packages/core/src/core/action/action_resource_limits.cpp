/*
 * Maps the limits of an action to JSON and checks them against zero and fixed ceilings. The check
 * lays the four members out as table rows and walks them twice, so row order decides which error
 * is reported first.
 */
#include "core/action/action_resource_limits.hpp"

#include <array>
#include <string_view>

#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr auto kActionResourceLimits = json::record<ActionResourceLimits>(
    "ActionResourceLimits", json::field("timeout_ms", &ActionResourceLimits::timeout_ms),
    json::field("max_output_bytes", &ActionResourceLimits::max_output_bytes),
    json::field("memory_bytes", &ActionResourceLimits::memory_bytes),
    json::field("cpu_time_ms", &ActionResourceLimits::cpu_time_ms));

struct Limit {
  std::string_view label;
  std::optional<std::uint64_t> value;
  std::uint64_t ceiling;
};

}  // namespace

TARNO_JSON_RECORD(ActionResourceLimits, kActionResourceLimits)

std::expected<void, DomainError> ActionResourceLimits::validate() const {
  const std::array<Limit, 4> limits{{{"action_timeout_ms", timeout_ms, kMaxTimeoutMs},
                                     {"max_output_bytes", max_output_bytes, kMaxOutputBytes},
                                     {"memory_bytes", memory_bytes, kMaxMemoryBytes},
                                     {"cpu_time_ms", cpu_time_ms, kMaxCpuTimeMs}}};
  // An empty optional never equals 0u, so an absent bound passes and an explicit zero fails. With
  // timeout_ms 3600001 and memory_bytes 0, memory_bytes is reported, before any ceiling is looked
  // at.
  for (const auto& limit : limits)
    if (limit.value == 0u) return std::unexpected(DomainError::nil_id(limit.label));
  // A value equal to its ceiling passes.
  for (const auto& limit : limits)
    if (limit.value && *limit.value > limit.ceiling)
      return std::unexpected(DomainError::resource_limit_exceeded(limit.label, limit.ceiling));
  return {};
}

}  // namespace tarno::core
