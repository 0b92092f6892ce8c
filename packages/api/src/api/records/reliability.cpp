/*
 * Ties the members of two reliability structs to JSON keys and filters recommendations by their
 * advisory flag. Each constexpr table pairs a key with a member pointer, and the TARNO_JSON_RECORD
 * line below it names that table, so the table has to be declared first. The `reliability` key of
 * a recommendation holds a whole report, described by the first table. The filter works on structs
 * already built and touches no JSON.
 */
#include "api/records/reliability.hpp"

#include "json/record.hpp"

namespace tarno::api {

// Key and member are paired by hand, and the key text does not follow a rename of the member.
// Several counters share one type, so crossing two of them, say `verified` and `rolled_back`,
// would still compile and swap the figures. Of these fields `reasons` alone is marked
// json::defaulted; the optional rates are not.
constexpr auto kReliabilityReportView = json::record<ReliabilityReportView>(
    "ReliabilityReportView", json::field("subject_kind", &ReliabilityReportView::subject_kind),
    json::field("subject_id", &ReliabilityReportView::subject_id),
    json::field("window_days", &ReliabilityReportView::window_days),
    json::field("window_start_ms", &ReliabilityReportView::window_start_ms),
    json::field("window_end_ms", &ReliabilityReportView::window_end_ms),
    json::field("sample_size", &ReliabilityReportView::sample_size),
    json::field("verified", &ReliabilityReportView::verified),
    json::field("verification_failed", &ReliabilityReportView::verification_failed),
    json::field("execution_failed", &ReliabilityReportView::execution_failed),
    json::field("rolled_back", &ReliabilityReportView::rolled_back),
    json::field("cancelled", &ReliabilityReportView::cancelled),
    json::field("verification_pass_rate_bps", &ReliabilityReportView::verification_pass_rate_bps),
    json::field("rollback_rate_bps", &ReliabilityReportView::rollback_rate_bps),
    json::field("median_duration_ms", &ReliabilityReportView::median_duration_ms),
    json::field("last_evidence_at_ms", &ReliabilityReportView::last_evidence_at_ms),
    json::field("freshness_ms", &ReliabilityReportView::freshness_ms),
    json::field("band", &ReliabilityReportView::band),
    json::field("threshold_policy_version", &ReliabilityReportView::threshold_policy_version),
    json::field("reasons", &ReliabilityReportView::reasons, json::defaulted));
TARNO_JSON_RECORD(ReliabilityReportView, kReliabilityReportView)

constexpr auto kReliabilityRecommendationView = json::record<ReliabilityRecommendationView>(
    "ReliabilityRecommendationView",
    json::field("environment", &ReliabilityRecommendationView::environment),
    json::field("advisory_only", &ReliabilityRecommendationView::advisory_only),
    json::field("reliability", &ReliabilityRecommendationView::reliability));
TARNO_JSON_RECORD(ReliabilityRecommendationView, kReliabilityRecommendationView)

std::vector<ReliabilityRecommendationView> advisory_recommendations(
    std::span<const ReliabilityRecommendationView> recommendations) {
  std::vector<ReliabilityRecommendationView> out;
  // Copies each match, so the result stays valid after the span's storage is gone. Flags true,
  // false, true give the first and third entries; an empty span gives an empty vector.
  for (const auto& recommendation : recommendations)
    if (recommendation.advisory_only) out.push_back(recommendation);
  return out;
}

}  // namespace tarno::api
