/*
 * Tests reliability reports and recommendations from JSON text to displayed text. Reports are
 * built from a table of valid members in which a case changes one or two, so the expected error
 * can be traced to that change. Recommendations wrap such a report, and the filter that keeps only
 * advisory ones is tried on lists of them. The display tests then fix the rounding of rates and
 * durations and the mapping from band word to band to tone.
 */
#include "api/records/reliability.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/records/reliability_display.hpp"
#include "json/read.hpp"
#include "station_test_support.hpp"

namespace api = tarno::api;
namespace json = tarno::json;
using station_test::Members;
using station_test::outcome;

namespace {

// Values are raw JSON text, so strings carry their own quotes. Only required members are listed,
// which lets `report()` double as the case where all optional ones are absent.
const Members kReport{
    {"subject_kind", R"("chamber")"},
    {"subject_id", R"("ch")"},
    {"window_days", "30"},
    {"window_start_ms", "-1"},
    {"window_end_ms", "2"},
    {"sample_size", "10"},
    {"verified", "8"},
    {"verification_failed", "1"},
    {"execution_failed", "0"},
    {"rolled_back", "1"},
    {"cancelled", "0"},
    {"band", R"("strong")"},
    {"threshold_policy_version", "1"},
};

// Changes are applied over `kReport`: a known key gets the new text, a new key such as `reasons`
// is added, and empty text removes the member, as the `band` case shows.
std::string report(const Members& changes = {}) {
  return station_test::object_text(kReport, changes);
}

// The flag is a parameter because it decides whether the filter keeps the recommendation; the rest
// is identical.
std::string recommendation(bool advisory) {
  return R"({"environment":{"station":)" +
         station_test::object_text(station_test::kStationMembers) + R"(,"chamber":)" +
         station_test::object_text(station_test::kChamberMembers) + R"(},"advisory_only":)" +
         (advisory ? "true" : "false") + R"(,"reliability":)" + report() + "}";
}

}  // namespace

TEST(ReliabilityRecords, ReportReads) {
  // In array form the last of the 19 elements, `reasons`, may be left off and reads as empty, so
  // 18 elements pass. With 17 the required `threshold_policy_version` is gone too, and the length
  // is reported.
  const std::pair<std::string, std::string> cases[] = {
      {report(), "ok"},
      {report({{"reasons", "null"}}), "invalid type: null, expected a sequence"},
      {report({{"verification_pass_rate_bps", "null"}, {"median_duration_ms", "null"}}), "ok"},
      {report({{"window_days", "65535"}}), "ok"},
      {report({{"window_days", "65536"}}), "invalid value: integer `65536`, expected u16"},
      {report({{"sample_size", "-1"}}), "invalid value: integer `-1`, expected u64"},
      {report({{"last_evidence_at_ms", "-5"}}), "ok"},
      {report({{"verification_pass_rate_bps", "1.0"}}),
       "invalid type: floating point `1.0`, expected u16"},
      {report({{"band", ""}}), "missing field `band`"},
      {R"(["k","id",30,0,1,0,0,0,0,0,0,null,null,null,null,null,"strong",1])", "ok"},
      {R"(["k","id",30,0,1,0,0,0,0,0,0,null,null,null,null,null,"strong"])",
       "invalid length 17, expected struct ReliabilityReportView with 19 elements"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(outcome<api::ReliabilityReportView>(text), expected) << text;

  const auto bare = json::from_text<api::ReliabilityReportView>(report()).value();
  EXPECT_TRUE(bare.reasons.empty());
  EXPECT_EQ(bare.verification_pass_rate_bps, std::nullopt);
  EXPECT_EQ(bare.window_start_ms, -1);
}

TEST(ReliabilityRecords, RecommendationsKeepAdvisoryOnly) {
  const auto list = json::from_text<std::vector<api::ReliabilityRecommendationView>>(
      "[" + recommendation(false) + "," + recommendation(true) + "]");
  ASSERT_TRUE(list) << list.error().text();
  // Reading accepts both flags, so the list has two elements, and it is the filter that drops the
  // one with `advisory_only` false.
  EXPECT_EQ(api::advisory_recommendations(*list).size(), 1u);
  const auto dropped = json::from_text<std::vector<api::ReliabilityRecommendationView>>(
      "[" + recommendation(false) + "]");
  EXPECT_TRUE(api::advisory_recommendations(*dropped).empty());
  // Array elements are read in order, so the empty station fails on its `id` before the missing
  // third element is noticed.
  EXPECT_EQ(outcome<api::ReliabilityRecommendationView>(R"([{"station":{},"chamber":{}},true])"),
            "missing field `id`");
  EXPECT_EQ(outcome<api::ReliabilityRecommendationView>("[]"),
            "invalid length 0, expected struct ReliabilityRecommendationView with 3 elements");
}

TEST(ReliabilityDisplay, Rates) {
  // Rates are hundredths of a percent, always shown with two decimals: 9876 becomes 98.76% and 5
  // is padded to 0.05%. Nothing is capped at 100%, so 65535 gives 655.35%.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {9876, "98.76%"},   {5, "0.05%"}, {7, "0.07%"},
      {10000, "100.00%"}, {0, "0.00%"}, {65535, "655.35%"},
  };
  for (const auto& [bps, text] : cases) EXPECT_EQ(api::format_rate_bps(bps), text) << bps;
}

TEST(ReliabilityDisplay, Durations) {
  // Shows the two largest units and cuts off the rest without rounding: 59,999 ms is 59s, and
  // 86,399,999 ms is 23h 59m. Below a minute there are only seconds. 90,000,000 ms is 25 hours,
  // hence 1d 1h. The last case is the largest 64-bit value, which must not overflow.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0s"},
      {999, "0s"},
      {59'999, "59s"},
      {60'000, "1m 0s"},
      {3'599'999, "59m 59s"},
      {3'600'000, "1h 0m"},
      {86'399'999, "23h 59m"},
      {86'400'000, "1d 0h"},
      {90'000'000, "1d 1h"},
      {18'446'744'073'709'551'615u, "213503982334d 14h"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(api::format_duration_ms(ms), text) << ms;
}

TEST(ReliabilityDisplay, Bands) {
  // Words match exactly, so `Strong` and the empty word both fall to Insufficient, whose tone is
  // `quiet` rather than `bad`.
  const std::tuple<const char*, api::ReliabilityBand, const char*> cases[] = {
      {"strong", api::ReliabilityBand::Strong, "good"},
      {"established", api::ReliabilityBand::Established, "good"},
      {"needs_attention", api::ReliabilityBand::NeedsAttention, "bad"},
      {"Strong", api::ReliabilityBand::Insufficient, "quiet"},
      {"", api::ReliabilityBand::Insufficient, "quiet"},
  };
  for (const auto& [word, band, tone] : cases) {
    EXPECT_EQ(api::reliability_band(word), band) << word;
    EXPECT_EQ(api::reliability_tone(band), tone) << word;
  }
}
