/*
 * Covers station pairing records and the small rules around them: platform match, status words and
 * the form of the code. Reading cases change single members of one sound pairing and compare the
 * exact outcome. The issued record wraps a pairing together with its code, so its test checks that
 * an inner error reaches the outside. The rule tests are tables of plain inputs and answers.
 */
#include "api/records/pairing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "api/records/pairing_rules.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "station_test_support.hpp"

namespace api = tarno::api;
namespace json = tarno::json;
using station_test::Members;
using station_test::outcome;

namespace {

// Holds the ten required members as raw JSON text. The three optional times are left out, so the
// unchanged pairing also tests their absence.
const Members kPairing{
    {"id", R"("p")"},
    {"requesting_user_id", R"("u")"},
    {"intended_station",
     R"({"station_id":"st","station_name":"Mac","expected_platform":"macos","protocol_version":2})"},
    {"status", R"("pending")"},
    {"attempt_count", "0"},
    {"failed_attempts", "0"},
    {"max_failed_attempts", "5"},
    {"expires_at", R"("e")"},
    {"created_at", R"("c")"},
    {"updated_at", R"("u")"},
};

std::string pairing(const Members& changes = {}) {
  return station_test::object_text(kPairing, changes);
}

}  // namespace

TEST(PairingRecords, Reads) {
  // The counters differ in width: `attempt_count` goes up to 4294967295, but the two failure
  // counts stop at 65535, and each limit is tried with the next number above it. Names are matched
  // by case, so "Status" does not stand in for "status". `human_code` is not a field here and is
  // skipped as unknown. The array has twelve elements and lacks the last, `updated_at`.
  const std::pair<std::string, std::string> cases[] = {
      {pairing(), "ok"},
      {pairing({{"last_attempt_at", "null"},
                {"desktop_confirmed_at", "null"},
                {"consumed_at", "null"}}),
       "ok"},
      {pairing({{"expires_at", ""}}), "missing field `expires_at`"},
      {pairing({{"attempt_count", "4294967295"}}), "ok"},
      {pairing({{"attempt_count", "4294967296"}}),
       "invalid value: integer `4294967296`, expected u32"},
      {pairing({{"failed_attempts", "65535"}, {"max_failed_attempts", "65535"}}), "ok"},
      {pairing({{"failed_attempts", "65536"}}), "invalid value: integer `65536`, expected u16"},
      {pairing({{"max_failed_attempts", "65536"}}), "invalid value: integer `65536`, expected u16"},
      {pairing({{"attempt_count", "-1"}}), "invalid value: integer `-1`, expected u32"},
      {pairing({{"status", ""}, {"Status", R"("pending")"}}), "missing field `status`"},
      {pairing({{"intended_station", "null"}}),
       "invalid type: null, expected struct IntendedStationView"},
      {pairing({{"intended_station",
                 R"({"station_id":"st","station_name":"Mac","protocol_version":2})"}}),
       "ok"},
      {pairing({{"intended_station",
                 R"({"station_id":"st","station_name":"Mac","protocol_version":70000})"}}),
       "invalid value: integer `70000`, expected u16"},
      {pairing({{"human_code", R"("ABCDE-23456")"}}), "ok"},
      {R"(["p","u",["st","Mac",null,2],"pending",0,0,5,null,null,null,"e","c"])",
       "invalid length 12, expected struct StationPairingView with 13 elements"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(outcome<api::StationPairingView>(text), expected) << text;

  const auto bare = json::from_text<api::StationPairingView>(pairing()).value();
  // All three times must be unset when their keys are absent; the table above shows that null is
  // accepted too.
  EXPECT_FALSE(bare.last_attempt_at || bare.desktop_confirmed_at || bare.consumed_at);
  // This station has no platform key at all, in contrast to the null that the writer produces for
  // an unset platform.
  EXPECT_EQ(json::from_text<api::StationPairingView>(
                pairing({{"intended_station",
                          R"({"station_id":"st","station_name":"Mac","protocol_version":2})"}}))
                ->intended_station.expected_platform,
            std::nullopt);
}

TEST(PairingRecords, IssuedReadsWholeOrFails) {
  EXPECT_EQ(outcome<api::IssuedStationPairingView>(R"({"pairing":)" + pairing() +
                                                   R"(,"human_code":"ABCDE-23456"})"),
            "ok");
  // The error from the inner pairing comes out unchanged, without the name of the outer member.
  EXPECT_EQ(outcome<api::IssuedStationPairingView>(R"({"pairing":)" + pairing({{"id", ""}}) +
                                                   R"(,"human_code":"ABCDE-23456"})"),
            "missing field `id`");
  EXPECT_EQ(outcome<api::IssuedStationPairingView>(R"({"pairing":)" + pairing() + "}"),
            "missing field `human_code`");
}

TEST(PairingRecords, IntendedStationExactBytes) {
  // An unset platform is written as null and keeps its place between the name and the version.
  EXPECT_EQ(
      json::to_text(api::IntendedStationView{"0b9f-1", "Mac", std::nullopt, 2}).value(),
      R"({"station_id":"0b9f-1","station_name":"Mac","expected_platform":null,"protocol_version":2})");
  EXPECT_EQ(
      json::to_text(api::IntendedStationView{"s", "M", "linux", 2}).value(),
      R"({"station_id":"s","station_name":"M","expected_platform":"linux","protocol_version":2})");
}

TEST(PairingRules, PlatformWordAndAcceptance) {
#if defined(__APPLE__)
  // The expected word depends on the system the test is built for; on other systems this check is
  // left out.
  EXPECT_EQ(api::local_platform_word(), "macos");
#elif defined(__linux__)
  EXPECT_EQ(api::local_platform_word(), "linux");
#endif
  // A station without an expected platform accepts any word, while a set one accepts only its own.
  const api::IntendedStationView any{"s", "n", std::nullopt, 2};
  const api::IntendedStationView mac{"s", "n", "macos", 2};
  EXPECT_TRUE(api::pairing_platform_accepted(any, "linux"));
  EXPECT_TRUE(api::pairing_platform_accepted(mac, "macos"));
  EXPECT_FALSE(api::pairing_platform_accepted(mac, "linux"));
}

TEST(PairingRules, Statuses) {
  // Final and reviewable are separate questions, not opposites. "Pending" with a capital is
  // neither, so a word that is not known does not end polling and does not pass the review either.
  const std::tuple<const char*, bool, bool> cases[] = {
      // status, final (polling stops), accepted by the desktop's review
      {"pending", false, true},  {"desktop_confirmed", false, true},
      {"consumed", true, false}, {"expired", true, false},
      {"locked", true, false},   {"Pending", false, false},
  };
  for (const auto& [status, final, reviewable] : cases) {
    EXPECT_EQ(api::pairing_status_final(status), final) << status;
    EXPECT_EQ(api::pairing_status_reviewable(status), reviewable) << status;
  }
}

TEST(PairingRules, CodeForm) {
  // A code is five characters, a hyphen and five more, in capitals and digits. I, O and 1 are
  // refused, as "ABCDI-23456", "ABCDO-23456" and "ABCDE-23451" show. Lower case is not converted,
  // and the hyphen cannot be left out or replaced, so typed input has to be brought into this form
  // before the check.
  const std::pair<const char*, bool> cases[] = {
      {"ABCDE-23456", true},  {"ZZZZZ-99999", true},
      {"ABCDE23456", false},  {"ABCDE-234567", false},
      {"ABCDI-23456", false}, {"ABCDO-23456", false},
      {"abcde-23456", false}, {"ABCDE-23451", false},
      {"ABCDE_23456", false}, {"", false},
  };
  for (const auto& [code, expected] : cases)
    EXPECT_EQ(api::is_pairing_code(code), expected) << code;
}
