#pragma once

// The service's reliability evidence for an environment, recommended advisory only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/records/environment.hpp"
#include "json/fwd.hpp"

namespace tarno::api {

// Instants and durations in milliseconds, rates in basis points.
struct ReliabilityReportView {
  std::string subject_kind;
  std::string subject_id;
  std::uint16_t window_days = 0;
  std::int64_t window_start_ms = 0;
  std::int64_t window_end_ms = 0;
  std::uint64_t sample_size = 0;
  std::uint64_t verified = 0;
  std::uint64_t verification_failed = 0;
  std::uint64_t execution_failed = 0;
  std::uint64_t rolled_back = 0;
  std::uint64_t cancelled = 0;
  std::optional<std::uint16_t> verification_pass_rate_bps;
  std::optional<std::uint16_t> rollback_rate_bps;
  std::optional<std::uint64_t> median_duration_ms;
  std::optional<std::int64_t> last_evidence_at_ms;
  std::optional<std::uint64_t> freshness_ms;
  std::string band;
  std::uint16_t threshold_policy_version = 0;
  std::vector<std::string> reasons;
  bool operator==(const ReliabilityReportView&) const = default;
};
TARNO_JSON_DECLARE(ReliabilityReportView);

struct ReliabilityRecommendationView {
  EligibleEnvironmentView environment;
  bool advisory_only = false;
  ReliabilityReportView reliability;
  bool operator==(const ReliabilityRecommendationView&) const = default;
};
TARNO_JSON_DECLARE(ReliabilityRecommendationView);

// The recommendations the panel shows: the advisory-only ones, in the order received.
std::vector<ReliabilityRecommendationView> advisory_recommendations(
    std::span<const ReliabilityRecommendationView> recommendations);

}  // namespace tarno::api
