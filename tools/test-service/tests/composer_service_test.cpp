// What the composer's Task mode loads from the local service: the Skill versions a Task may pin
// with their compatibility per Chamber, and advisory reliability evidence per environment.

#include <gtest/gtest.h>

#include <algorithm>

#include "api/records/environment.hpp"
#include "client.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;
using testing::started;

// Signs in and reads the flag list once, then checks each key against that same list, so a flag
// and the flags it depends on are judged from one answer.
TEST(ComposerService, TheDemoFlagsOpenTheTaskModeWithSchedulingAndReliability) {
  auto service = started();
  Client client(service->origin());
  // A failed sign-in is recorded as a test failure but returns an empty token instead of stopping,
  // so the calls below would still run with it.
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const auto flags = client(api::chat_feature_flags, demo);
  ASSERT_TRUE(flags);
  for (const char* key : {"passages", "scheduled_passages", "reliability_routing"}) {
    SCOPED_TRACE(key);
    const auto flag = std::ranges::find(*flags, std::string(key), &api::FeatureFlagView::key);
    ASSERT_NE(flag, flags->end());
    EXPECT_TRUE(flag->enabled);
    // A required key that is missing from the list fails just like one that is switched off, since
    // any_of then finds no match; a flag with no required keys passes.
    for (const auto& required : flag->required_keys)
      EXPECT_TRUE(std::ranges::any_of(*flags, [&](const auto& f) {
        return f.key == required && f.enabled;
      })) << required;
  }
}

TEST(ComposerService, SelectableSkillsAreTheApprovedVersionsWithTheirChambers) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const auto skills = client(api::chat_selectable_skills, demo);
  ASSERT_TRUE(skills) << skills.error().display_text();
  // Must stop the test on a mismatch, as the next lines index entries 0 and 1. Those also fix the
  // order: 1.0.0 before 1.1.0.
  ASSERT_EQ(skills->size(), 2u);  // the draft is not offered
  EXPECT_EQ((*skills)[0].semantic_version, "1.0.0");
  EXPECT_EQ((*skills)[1].semantic_version, "1.1.0");

  // The empty capability list asks for nothing in particular, so no environment is ruled out for
  // lacking one.
  const auto environments =
      client(api::chat_eligible_environments, demo, std::vector<std::string>{}, std::uint16_t{2});
  ASSERT_TRUE(environments);
  ASSERT_FALSE(environments->empty());
  // The key is built from the first eligible environment, to be matched against environment_id in
  // each skill's compatibility list.
  const std::string active = api::environment_key((*environments)[0]);
  for (const auto& skill : *skills) {
    SCOPED_TRACE(skill.semantic_version);
    EXPECT_FALSE(skill.capabilities.empty());
    EXPECT_TRUE(skill.content_hash.starts_with("sha256:"));
    // The active Chamber takes both; the paused one says why it does not.
    const auto on_active = std::ranges::find(
        skill.environments, active, &api::SkillEnvironmentCompatibilityView::environment_id);
    ASSERT_NE(on_active, skill.environments.end());
    EXPECT_TRUE(on_active->compatible);
    EXPECT_TRUE(on_active->reasons.empty());
    // Takes the first incompatible entry, whichever environment it belongs to; a skill that suits
    // them all would fail here.
    const auto refused =
        std::ranges::find_if(skill.environments, [](const auto& e) { return !e.compatible; });
    ASSERT_NE(refused, skill.environments.end());
    EXPECT_FALSE(refused->reasons.empty());
  }

  EXPECT_FALSE(client(api::chat_selectable_skills, std::string("not-a-token")));
}

// Asks both endpoints with the same capability and the same first number, so their answers can be
// compared entry by entry.
TEST(ComposerService, RecommendationsAreAdvisoryEvidenceForTheEligibleEnvironments) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const auto environments = client(api::chat_eligible_environments, demo,
                                   std::vector<std::string>{"filesystem.read"}, std::uint16_t{2});
  ASSERT_TRUE(environments);
  const auto recommended =
      client(api::chat_eligible_environments_recommended, demo,
             std::vector<std::string>{"filesystem.read"}, std::uint16_t{2}, std::uint16_t{30},
             std::optional<std::int64_t>{1'800'000'000'000}, std::optional<std::string>{});
  ASSERT_TRUE(recommended) << recommended.error().display_text();
  // Equal sizes keep index i valid for both lists in the loop.
  ASSERT_EQ(recommended->size(), environments->size());
  for (std::size_t i = 0; i < recommended->size(); ++i) {
    const auto& r = (*recommended)[i];
    // Matching ids at each position show that the evidence neither drops nor reorders the eligible
    // environments.
    EXPECT_EQ(r.environment.chamber.id, (*environments)[i].chamber.id);
    EXPECT_TRUE(r.advisory_only);
    EXPECT_EQ(r.reliability.window_days, 30);
    // The window's end is passed in the request, so the expected value does not depend on the
    // clock.
    EXPECT_EQ(r.reliability.window_end_ms, 1'800'000'000'000);
    EXPECT_FALSE(r.reliability.band.empty());
    // An upper bound, not an equality: 6 verified and 1 cancelled in a sample of 10 pass, leaving
    // 3 with neither result.
    EXPECT_LE(r.reliability.verified + r.reliability.cancelled, r.reliability.sample_size);
  }

  // A capability no Chamber offers leaves nothing to recommend.
  const auto none =
      client(api::chat_eligible_environments_recommended, demo,
             std::vector<std::string>{"computer.control"}, std::uint16_t{2}, std::uint16_t{30},
             std::optional<std::int64_t>{}, std::optional<std::string>{"p-1"});
  // Finding nothing is a successful call with an empty list, not an error.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace tarno::test_service
