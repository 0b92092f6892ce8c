/*
 * Checks how station records are read from JSON and how a partial update of one is written. The
 * texts start from a shared set of valid members, of which `station()` replaces, adds or removes a
 * few, so a case shows just the members it is about. Reading is strict about types, ranges and
 * duplicates but lets unknown members pass. Writing is compared byte for byte, including the nulls
 * for fields left unset.
 */
#include "api/records/station.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"
#include "station_test_support.hpp"

namespace api = tarno::api;
namespace json = tarno::json;

namespace {

using station_test::Members;
using station_test::outcome;

// A replaced member moves to the end of the object, so reading must not depend on the order of
// members. The old one is erased first, which means a duplicate key cannot be made this way.
std::string station(const Members& changes = {}) {
  return station_test::object_text(station_test::kStationMembers, changes);
}

}  // namespace

TEST(StationRecords, Reads) {
  // 65535 is the largest u16; 65536 and -1 are integers out of range, while 2.0 counts as floating
  // point although it is whole. The duplicate `name` is inserted at offset 1, just after the
  // opening brace. With both `id` and `owned` missing, the message names `id`.
  const std::pair<std::string, std::string> cases[] = {
      {station(), "ok"},
      {station({{"version", "null"},
                {"platform", "null"},
                {"last_seen_at", "null"},
                {"revoked_at", "null"},
                {"active_availability", "null"}}),
       "ok"},
      {station({{"capabilities", "null"}}), "invalid type: null, expected a sequence"},
      {station({{"owned", "null"}}), "invalid type: null, expected a boolean"},
      {station({{"owner_enabled", R"("true")"}}),
       "invalid type: string \"true\", expected a boolean"},
      {station({{"protocol_version", "65535"}}), "ok"},
      {station({{"protocol_version", "65536"}}), "invalid value: integer `65536`, expected u16"},
      {station({{"protocol_version", "-1"}}), "invalid value: integer `-1`, expected u16"},
      {station({{"protocol_version", "2.0"}}), "invalid type: floating point `2.0`, expected u16"},
      {station({{"config_revision", "18446744073709551615"}}), "ok"},
      {station().insert(1, R"("name":"Mac",)"), "duplicate field `name`"},
      {station({{"x", R"({"y":[1,{"z":null}]})"}, {"w", "[[]]"}, {"v", R"("s")"}}), "ok"},
      {station({{"id", ""}, {"owned", ""}}), "missing field `id`"},
      {station({{"active_availability",
                 R"({"station_id":"st","policy_revision":1,"policy_hash":"h"})"}}),
       "missing field `attested_at`"},
      {"[]", "invalid length 0, expected struct StationView with 23 elements"},
      {"\"st\"", "invalid type: string \"st\", expected struct StationView"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(outcome<api::StationView>(text), expected) << text;

  // `capabilities` and `permissions` are not among the base members. Missing lists read as empty,
  // although a null for `capabilities` is an error.
  const auto bare = json::from_text<api::StationView>(station()).value();
  EXPECT_TRUE(bare.capabilities.empty());
  EXPECT_TRUE(bare.permissions.empty());
  EXPECT_FALSE(bare.version || bare.platform || bare.last_seen_at || bare.revoked_at ||
               bare.active_availability);
}

TEST(StationRecords, ArrayFormMayLeaveOffPermissions) {
  // These are 22 of the 23 elements; the one left off is the last, `permissions`.
  const std::string values =
      R"("st","u","Mac","active",true,"available","only_me","app_open","standard",2,1,true,["a"],3,null,null,null,)"
      R"("c","u",null,null,true)";
  EXPECT_EQ(outcome<api::StationView>("[" + values + "]"), "ok");
  // The empty list is the 23rd element, so the 1 after it is one too many.
  EXPECT_EQ(outcome<api::StationView>("[" + values + R"(,[],1])"), "trailing characters");
}

TEST(StationRecords, ListFailsWhole) {
  EXPECT_EQ(outcome<std::vector<api::StationView>>("[]"), "ok");
  // The first station is valid and the second lacks `created_at`. The error of one element is the
  // result of the whole list.
  EXPECT_EQ(outcome<std::vector<api::StationView>>("[" + station() + "," +
                                                   station({{"created_at", ""}}) + "]"),
            "missing field `created_at`");
}

TEST(StationRecords, EqualityKeepsCapabilityOrder) {
  auto a = json::from_text<api::StationView>(station({{"capabilities", R"(["x","y"])"}})).value();
  auto b = json::from_text<api::StationView>(station({{"capabilities", R"(["y","x"])"}})).value();
  EXPECT_NE(a, b);
  b.capabilities = a.capabilities;
  EXPECT_EQ(a, b);
}

TEST(StationRecords, UpdateWritesAllFiveKeys) {
  EXPECT_EQ(
      json::to_text(api::StationUpdate{}).value(),
      R"({"name":null,"sharing_mode":null,"availability_mode":null,"data_mode":null,"capabilities":null})");
  api::StationUpdate update;
  update.availability_mode = "background_service";
  // An empty list differs from an unset one: it is written as [], not as null.
  update.capabilities = std::vector<std::string>{};
  EXPECT_EQ(
      json::to_text(update).value(),
      R"({"name":null,"sharing_mode":null,"availability_mode":"background_service","data_mode":null,"capabilities":[]})");
  // The same update is used again, so `availability_mode` still holds its value from above.
  update.name = "Mac \"mini\"\n";
  update.capabilities = std::vector<std::string>{"filesystem.read", "model.local"};
  EXPECT_EQ(
      json::to_text(update).value(),
      R"({"name":"Mac \"mini\"\n","sharing_mode":null,"availability_mode":"background_service","data_mode":null,)"
      R"("capabilities":["filesystem.read","model.local"]})");
}
