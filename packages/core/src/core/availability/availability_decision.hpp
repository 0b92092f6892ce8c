#pragma once

// The answer of an availability evaluation, signed into attestations.

#include <cstdint>
#include <optional>
#include <string>

#include "core/availability/availability_policy.hpp"
#include "core/domain/content_hash.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct AvailabilityDecision {
  std::uint64_t policy_revision = 0;
  ContentHash policy_hash;
  bool accepting_new_passages = false;
  std::string reason_code;
  std::optional<std::int64_t> current_window_ends_at_ms;
  std::optional<std::int64_t> next_window_starts_at_ms;

  // "station_not_accepting": the Station takes no new work.
  static AvailabilityDecision closed(std::uint64_t policy_revision, const ContentHash& policy_hash);

  bool operator==(const AvailabilityDecision&) const = default;
};
TARNO_JSON_DECLARE(AvailabilityDecision);

// The scheduled-mode step of evaluate, once the earlier steps have passed.
std::expected<AvailabilityDecision, DomainError> evaluate_weekly(
    const StationAvailabilityPolicy& policy, std::int64_t now_ms, std::int64_t expected_duration_ms,
    const ContentHash& policy_hash);

}  // namespace tarno::core
