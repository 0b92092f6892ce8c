/*
 * Covers reading environment grants, writing the grant input, and the rule that picks out stale
 * grants. Reading cases start from one sound grant and change single members, so an error can be
 * traced to that change. The rule is checked with a table of principals and permissions against a
 * fixed wanted list.
 */
#include "api/records/environment_grant.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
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

// Values are raw JSON text, so a string carries its own quotes and a change may put in `null` or a
// number.
const Members kGrant{
    {"id", R"("g")"},           {"principal_type", R"("user")"}, {"principal_id", R"("u1")"},
    {"permission", R"("use")"}, {"created_by", R"("o")"},        {"created_at", R"("c")"},
};

std::string grant(const Members& changes = {}) {
  return station_test::object_text(kGrant, changes);
}

}  // namespace

TEST(EnvironmentGrantRecords, Reads) {
  // Unknown members are ignored, and the principal type and permission are read as free text:
  // "team" with "own" is accepted. A change can also take a member out, as `created_by` shows.
  const std::pair<std::string, std::string> cases[] = {
      {grant({{"extra", "[1]"}}), "ok"},
      {grant({{"created_by", ""}}), "missing field `created_by`"},
      {grant({{"permission", "null"}}), "invalid type: null, expected a string"},
      {grant({{"principal_type", R"("team")"}, {"permission", R"("own")"}}), "ok"},
      {R"(["g","user","u1","use","o"])",
       "invalid length 5, expected struct EnvironmentGrantView with 6 elements"},
      {"null", "invalid type: null, expected struct EnvironmentGrantView"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(outcome<api::EnvironmentGrantView>(text), expected) << text;
  // One bad element fails the whole list, even after a good one.
  EXPECT_EQ(outcome<std::vector<api::EnvironmentGrantView>>("[" + grant() + "," +
                                                            grant({{"id", "1"}}) + "]"),
            "invalid type: integer `1`, expected a string");
}

TEST(EnvironmentGrantRecords, InputExactBytes) {
  EXPECT_EQ(json::to_text(api::EnvironmentGrantInput{"user", "u", "use"}).value(),
            R"({"principal_type":"user","principal_id":"u","permission":"use"})");
}

TEST(EnvironmentGrantRules, StaleGrants) {
  const std::vector<api::GrantPrincipal> wanted{{"user", "u1"}, {"organisation", "o1"}};
  // Only "user" and "organisation" grants are judged. Such a grant is kept when its permission is
  // exactly "use" and its type and id match one wanted entry together. So organisation "u1" is
  // stale although user "u1" is wanted, and "Use" is stale because case counts.
  const std::tuple<const char*, const char*, const char*, bool> cases[] = {
      // principal_type, principal_id, permission, stale
      {"user", "u1", "use", false},
      {"organisation", "o1", "use", false},
      {"user", "u2", "use", true},
      {"user", "u1", "manage", true},
      {"user", "u1", "Use", true},
      {"organisation", "u1", "use", true},
      {"user", "o1", "use", true},
      {"organization", "o1", "manage", false},  // another principal type: left alone
      {"team", "x", "approve", false},
  };
  for (const auto& [type, id, permission, stale] : cases) {
    api::EnvironmentGrantView g;
    g.principal_type = type;
    g.principal_id = id;
    g.permission = permission;
    EXPECT_EQ(api::is_stale_grant(g, wanted), stale) << type << " " << id << " " << permission;
  }
  // With nothing wanted, even an otherwise fitting user grant is stale.
  api::EnvironmentGrantView g;
  g.principal_type = "user";
  g.principal_id = "u1";
  g.permission = "use";
  EXPECT_TRUE(api::is_stale_grant(g, {}));
}
