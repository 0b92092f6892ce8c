/*
 * Tests how chat runners and feature flags are read, and how a list of flags decides what can be
 * used. Three questions are asked of the same list with different rules: whether a feature is
 * usable, which also looks at its requirements, whether a surface is usable through one of its
 * features, and whether a rollout is on, which looks at the flag alone. Keys may occur more than
 * once in a list, so several tests use duplicates to tell these rules apart.
 */
#include "api/records/runner_flags.hpp"

#include <gtest/gtest.h>

#include "api/records/feature_rules.hpp"
#include "api_read_cases.hpp"

namespace runner_flags_test {

using namespace tarno::api;
using api_cases::read;
using api_cases::read_list_outcome;
using api_cases::read_outcome;
using api_cases::ReadCase;
using Keys = std::vector<std::string>;

constexpr auto kRunner = read_outcome<ChatRunnerView>;
constexpr auto kRunners = read_list_outcome<ChatRunnerView>;
constexpr auto kFlags = read_list_outcome<FeatureFlagView>;

// Default and nullable are separate things here: `online` may be absent but not null, while
// `version` may be either. The array form of a runner passes with just its three required
// elements, whereas PassageView refuses an array that stops before its optional ones.
API_READ_CASES(
    RunnerFlagsRead, ReadCase{kRunner, R"({"id":"r1","name":"Desk","status":"active"})", "ok"},
    ReadCase{kRunner, R"({"id":"r1","name":"Desk"})", "missing field `status`"},
    ReadCase{kRunner, R"({"id":"r1","name":"Desk","status":"active","online":null})",
             "invalid type: null, expected a boolean"},
    ReadCase{kRunner, R"({"id":"r1","name":"Desk","status":"active","version":null})", "ok"},
    ReadCase{kRunner, R"(["r1","Desk","active"])", "ok"},
    ReadCase{kRunners,
             R"([{"id":"r1","name":"Desk","status":"a"},{"id":"r2","name":"X","status":1}])",
             "invalid type: integer `1`, expected a string"},
    ReadCase{kFlags, R"([{"key":"passages","enabled":true}])", "ok"},
    ReadCase{kFlags, R"([{"key":"passages","enabled":true,"requires":null}])",
             "invalid type: null, expected a sequence"},
    ReadCase{kFlags, R"([{"key":"passages"}])", "missing field `enabled`"});

TEST(RunnerFlags, Defaults) {
  const auto runner = read<ChatRunnerView>(R"({"id":"r1","name":"Desk","status":"active"})");
  // The last member is `online`, which is false when the key is absent.
  EXPECT_EQ(runner, (ChatRunnerView{"r1", "Desk", "active", std::nullopt, std::nullopt,
                                    std::nullopt, false}));
  EXPECT_EQ(read<ChatRunnerView>(R"({"id":"r1","name":"Desk","status":"active","version":null})"),
            runner);
  // The JSON key `requires` is stored in `required_keys`.
  EXPECT_TRUE(read<FeatureFlagView>(R"({"key":"passages","enabled":true})").required_keys.empty());
}

// Keeps the flags in the order of the text. That order matters, since the first flag with a key
// decides whether the feature is usable.
std::vector<FeatureFlagView> flags(std::string_view text) {
  return read<std::vector<FeatureFlagView>>(text);
}

TEST(FeatureRules, FirstFlagDecidesAndRequirementsNeedAnyEnabledFlag) {
  // `passages` occurs twice, first disabled and then enabled. As a feature it is off, because the
  // first flag decides, but as a requirement it is met, because one enabled flag is enough.
  const auto f = flags(R"([
    {"key":"private_skills","enabled":true,"requires":["passages"]},
    {"key":"passages","enabled":false},
    {"key":"passages","enabled":true},
    {"key":"durable_gates","enabled":true,"requires":["passages","absent","stations_ui","absent"]},
    {"key":"organization_skills","enabled":false}
  ])");
  struct Case {
    const char* key;
    bool usable;
    Keys missing;
  };
  // A feature that is disabled or unknown reports its own key as missing. An enabled one reports
  // its unmet requirements in their listed order, repeats included: `durable_gates` names `absent`
  // twice and leaves out `passages`, which is met.
  const Case cases[] = {
      {"passages", false, {"passages"}},  // the first "passages" flag is disabled
      {"private_skills", true, {}},       // a later enabled "passages" meets the requirement
      {"durable_gates", false, {"absent", "stations_ui", "absent"}},
      {"organization_skills", false, {"organization_skills"}},
      {"unknown", false, {"unknown"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feature_usable(f, c.key), c.usable) << c.key;
    EXPECT_EQ(feature_missing_keys(f, c.key), c.missing) << c.key;
  }
}

TEST(FeatureRules, Surfaces) {
  const auto f = flags(R"([
    {"key":"private_skills","enabled":true,"requires":["passages"]},
    {"key":"passages","enabled":false},
    {"key":"stations_ui","enabled":true}
  ])");
  struct Case {
    const char* surface;
    bool usable;
    Keys missing;
  };
  // Missing keys are gathered over the features of the surface in order. For `skills`,
  // `private_skills` is enabled but lacks `passages`, and `organization_skills` has no flag, so it
  // names itself. The last row shows that an empty list of missing keys doesn't mean usable;
  // callers need `surface_usable` for that.
  const Case cases[] = {
      {"skills", false, {"passages", "organization_skills"}},
      {"passage", false, {"passages"}},
      {"activity", false, {"passages"}},
      {"gate", false, {"durable_gates"}},
      {"stations", true, {}},
      {"Stations", false, {}},  // no keys: never usable
  };
  for (const auto& c : cases) {
    EXPECT_EQ(surface_usable(f, c.surface), c.usable) << c.surface;
    EXPECT_EQ(surface_missing_keys(f, c.surface), c.missing) << c.surface;
  }
  // Skills open through its second key as well.
  const auto org = flags(
      R"([{"key":"private_skills","enabled":false},{"key":"organization_skills","enabled":true}])");
  EXPECT_TRUE(surface_usable(org, "skills"));
  // Each missing key is listed once.
  const auto both = flags(R"([{"key":"private_skills","enabled":true,"requires":["passages"]},
                              {"key":"organization_skills","enabled":true,"requires":["passages"]}])");
  // Both features lack `passages`, yet it appears once, unlike in `feature_missing_keys`, which
  // keeps repeats.
  EXPECT_EQ(surface_missing_keys(both, "skills"), Keys{"passages"});
}

TEST(FeatureRules, RolloutIgnoresRequires) {
  const auto f = flags(R"([
    {"key":"computer_control","enabled":false},
    {"key":"browser_control","enabled":true,"requires":["computer_control"]},
    {"key":"local_model_provider","enabled":false,"requires":[]},
    {"key":"local_model_provider","enabled":true}
  ])");
  EXPECT_TRUE(rollout_enabled(f, "browser_control"));
  // The same flag gives opposite answers: its rollout is on, but the feature needs
  // `computer_control`, which has no enabled flag.
  EXPECT_FALSE(feature_usable(f, "browser_control"));
  EXPECT_FALSE(rollout_enabled(f, "computer_control"));
  EXPECT_TRUE(rollout_enabled(f, "local_model_provider"));  // any enabled flag with the key
  EXPECT_FALSE(rollout_enabled(f, "local_data_capsule"));
  // An empty `requires` list doesn't turn a disabled flag on.
  EXPECT_FALSE(rollout_enabled(
      flags(R"([{"key":"browser_control","enabled":false,"requires":[]}])"), "browser_control"));
}

}  // namespace runner_flags_test
