/*
 * Checks both directions for chamber records: reading a chamber from object or array text, and
 * writing the create and update inputs to exact bytes. Reading starts from the shared station test
 * members with changes applied; writing starts from default-constructed inputs, so the expected
 * texts also pin down how unset members appear.
 */
#include "api/records/chamber.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"
#include "station_test_support.hpp"

namespace api = tarno::api;
namespace json = tarno::json;
using station_test::Members;
using station_test::outcome;

namespace {

std::string chamber(const Members& changes = {}) {
  return station_test::object_text(station_test::kChamberMembers, changes);
}

}  // namespace

TEST(ChamberRecords, Reads) {
  // Errors found while reading a value win over missing members, which are checked at the end:
  // without `owned` but with a numeric `state`, the message is about `state`. With `id` and
  // `owned` both gone, `id` is named. The insert at position 1 lands just after the brace and
  // makes `name` appear twice. The six-element array reports 7, not 6, because slot 6
  // (`capabilities`) has a default; the fifteen-element one lacks only the last slot, which has
  // one too.
  const std::pair<std::string, std::string> cases[] = {
      {chamber(), "ok"},
      {chamber({{"display_hint", "null"}, {"revoked_at", "null"}}), "ok"},
      {chamber({{"capabilities", "null"}}), "invalid type: null, expected a sequence"},
      {chamber({{"permissions", "null"}}), "invalid type: null, expected a sequence"},
      {chamber({{"network_policy", "null"}, {"resource_limits", "null"}}), "ok"},
      {chamber({{"extra", R"({"nested":{"deep":[1,2]}})"}}), "ok"},
      {chamber().insert(1, R"("name":"x",)"), "duplicate field `name`"},
      {chamber({{"owned", ""}}), "missing field `owned`"},
      {chamber({{"owned", ""}, {"id", ""}}), "missing field `id`"},
      {chamber({{"owned", ""}, {"state", "7"}}), "invalid type: integer `7`, expected a string"},
      {chamber({{"policy_revision", "0"}}), "ok"},
      {chamber({{"policy_revision", "18446744073709551615"}}), "ok"},
      {chamber({{"policy_revision", "-1"}}), "invalid value: integer `-1`, expected u64"},
      {chamber({{"policy_revision", "1.5"}}), "invalid type: floating point `1.5`, expected u64"},
      {"1", "invalid type: integer `1`, expected struct ChamberView"},
      {R"(["ch","st","u","Docs",null,"active",[],"standard",null,null,1,"c","u",null,true])", "ok"},
      {R"(["ch","st","u","Docs",null,"active"])",
       "invalid length 7, expected struct ChamberView with 16 elements"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(outcome<api::ChamberView>(text), expected) << text;

  const auto bare = json::from_text<api::ChamberView>(chamber()).value();
  EXPECT_TRUE(bare.capabilities.empty());
  EXPECT_TRUE(bare.permissions.empty());
  EXPECT_TRUE(bare.network_policy.is_null());
  EXPECT_TRUE(bare.resource_limits.is_null());
  EXPECT_EQ(bare.display_hint, std::nullopt);
}

// The two records differ only in a string three levels down, so comparing them must descend into
// the parsed policy; the copy shows that equal content compares equal.
TEST(ChamberRecords, EqualityLooksInsidePolicies) {
  const auto a = json::from_text<api::ChamberView>(
      chamber({{"network_policy", R"({"egress":{"hosts":["a"]}})"}}));
  const auto b = json::from_text<api::ChamberView>(
      chamber({{"network_policy", R"({"egress":{"hosts":["b"]}})"}}));
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const api::ChamberView copy = *a;
  EXPECT_EQ(copy, *a);
}

// Record members are written in a fixed order, but keys of a parsed value come out sorted: the
// policy is given as `mode`, `allow` and written as `allow`, `mode`. Unset optionals become null,
// and an unset list becomes `[]`.
TEST(ChamberRecords, NewChamberExactBytes) {
  api::NewChamberView input;
  input.name = "Docs";
  input.data_mode = "local_first";
  input.network_policy = json::parse(R"({"mode":"deny","allow":[]})").value();
  input.resource_limits = json::parse(R"({})").value();
  EXPECT_EQ(
      json::to_text(input).value(),
      R"({"id":null,"name":"Docs","display_hint":null,"capabilities":[],"data_mode":"local_first",)"
      R"("network_policy":{"allow":[],"mode":"deny"},"resource_limits":{}})");
  input.id = "ch";
  input.display_hint = "2 owner-approved local folders";
  input.capabilities = {"filesystem.read", "model.local"};
  EXPECT_EQ(json::to_text(input).value(),
            R"({"id":"ch","name":"Docs","display_hint":"2 owner-approved local folders",)"
            R"("capabilities":["filesystem.read","model.local"],"data_mode":"local_first",)"
            R"("network_policy":{"allow":[],"mode":"deny"},"resource_limits":{}})");
}

// Unset members are written as null instead of being left out. `display_hint` is null in both
// texts below, so only `clear_display_hint` tells an untouched hint from a cleared one.
TEST(ChamberRecords, UpdateWritesAllEightKeys) {
  api::ChamberUpdateView rename;
  rename.name = "Docs";
  EXPECT_EQ(
      json::to_text(rename).value(),
      R"({"name":"Docs","display_hint":null,"clear_display_hint":false,"state":null,"capabilities":null,)"
      R"("data_mode":null,"network_policy":null,"resource_limits":null})");

  api::ChamberUpdateView sync;
  sync.clear_display_hint = true;
  sync.state = "paused";
  // An empty list that is set is written as `[]`, distinct from the null of an unset one in the
  // first text.
  sync.capabilities = std::vector<std::string>{};
  sync.data_mode = "protected";
  sync.network_policy = json::parse(R"({"b":1,"a":2})").value();
  sync.resource_limits = json::parse("null").value();  // the same as unset
  EXPECT_EQ(
      json::to_text(sync).value(),
      R"({"name":null,"display_hint":null,"clear_display_hint":true,"state":"paused","capabilities":[],)"
      R"("data_mode":"protected","network_policy":{"a":2,"b":1},"resource_limits":null})");
}
