/*
 * Checks reading of a station's availability record and of the active binding nested inside a
 * station. Texts are made from a base set of members with a few replaced, added or dropped, then
 * compared by outcome message or by the values read.
 */
#include "api/records/availability.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "api/records/station.hpp"
#include "json/read.hpp"
#include "station_test_support.hpp"

namespace api = tarno::api;
namespace json = tarno::json;
using station_test::Members;
using station_test::outcome;

namespace {

// Values are raw JSON text, so strings carry their own quotes. `applied_at` is left out on purpose
// of the base: its absence must still read as "ok".
const Members kAvailability{
    {"id", R"("a")"},
    {"tenant_id", R"("t")"},
    {"station_id", R"("st")"},
    {"revision", "4"},
    {"status", R"("stored")"},
    {"policy_hash", R"("h")"},
    {"policy", R"({"mode":"managed_service","weekly_windows":[]})"},
    {"created_by", R"("u")"},
    {"created_at", R"("c")"},
};

std::string availability(const Members& changes = {}) {
  return station_test::object_text(kAvailability, changes);
}

}  // namespace

TEST(AvailabilityRecords, Reads) {
  // An empty replacement drops the key, so `policy` may be null but not absent. `mode` is not
  // among the record's ten elements and is skipped. `applied_at` may be absent from an object, yet
  // the nine-element array that lacks it fails at slot 9. 18446744073709551615 is the largest u64.
  const std::pair<std::string, std::string> cases[] = {
      {availability(), "ok"},
      {availability({{"policy", "null"}}), "ok"},
      {availability({{"policy", ""}}), "missing field `policy`"},
      {availability({{"applied_at", "null"}}), "ok"},
      {availability({{"revision", "-1"}}), "invalid value: integer `-1`, expected u64"},
      {availability({{"revision", "1.5"}}), "invalid type: floating point `1.5`, expected u64"},
      {availability({{"revision", "18446744073709551615"}}), "ok"},
      {availability({{"mode", R"("scheduled")"}}), "ok"},
      {R"(["a","t","st",4,"s","h",null,"u"])",
       "invalid length 8, expected struct StationAvailabilityView with 10 elements"},
      {R"(["a","t","st",4,"s","h",null,"u","c"])",
       "invalid length 9, expected struct StationAvailabilityView with 10 elements"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(outcome<api::StationAvailabilityView>(text), expected) << text;

  const auto null_policy =
      json::from_text<api::StationAvailabilityView>(availability({{"policy", "null"}})).value();
  EXPECT_TRUE(null_policy.policy.is_null());
  EXPECT_EQ(null_policy.applied_at, std::nullopt);
  // The policy's keys are already in alphabetical order, so sorting on output would not change the
  // expected text.
  EXPECT_EQ(json::from_text<api::StationAvailabilityView>(availability())->policy.dump(),
            R"({"mode":"managed_service","weekly_windows":[]})");
}

TEST(AvailabilityRecords, ActiveBindingInStation) {
  const std::string binding =
      R"({"station_id":"st","policy_revision":2,"policy_hash":"h","attested_at":"a"})";
  const auto station = json::from_text<api::StationView>(
      station_test::object_text(station_test::kStationMembers, {{"active_availability", binding}}));
  ASSERT_TRUE(station);
  ASSERT_TRUE(station->active_availability);
  // The extra parentheses keep the commas in the braces from being taken as macro argument
  // separators.
  EXPECT_EQ(*station->active_availability, (api::ActiveAvailabilityBindingView{"st", 2, "h", "a"}));
  // Only the last member differs, so an equality that stopped early would fail here.
  EXPECT_NE((api::ActiveAvailabilityBindingView{"st", 2, "h", "a"}),
            (api::ActiveAvailabilityBindingView{"st", 2, "h", "b"}));
  EXPECT_EQ(outcome<api::ActiveAvailabilityBindingView>(R"(["st",2,"h"])"),
            "invalid length 3, expected struct ActiveAvailabilityBindingView with 4 elements");
  // The sign, not the type, is refused: -2 is an integer, hence `invalid value` and not `invalid
  // type`.
  EXPECT_EQ(outcome<api::ActiveAvailabilityBindingView>(
                R"({"station_id":"st","policy_revision":-2,"policy_hash":"h","attested_at":"a"})"),
            "invalid value: integer `-2`, expected u64");
}
