// The Skill detail loader: its order, its required and tolerated calls and
// the binding targets; the derived lists, the manage rule, the revocation
// and the evaluation ledger.

#include "ui/chat/skills/skill_detail.hpp"

#include <gtest/gtest.h>

#include "reactive/test_app.hpp"
#include "skill_fakes.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/evaluation_ledger.hpp"
#include "ui/chat/skills/version_options.hpp"

namespace tarno::ui::chat {
namespace skill_detail_test {

using namespace tarno::reactive;
using testing::named_chamber;
using testing::named_station;
using testing::settled;
using testing::FakeSkills;

// Sets only the id and the target, the two fields the loader tests look at; nullopt makes a
// proposal that targets no Skill.
api::SkillProposalView proposal(std::string id, std::optional<std::string> target) {
  api::SkillProposalView p;
  p.id = std::move(id);
  p.target_skill_id = std::move(target);
  return p;
}

struct DetailLoaderTest : ::testing::Test {
  FakeSkills service;
  void SetUp() override {
    service.skills = {api::SkillView{"s1", "notes", "Notes", "", "private", "u1", "active",
                                     std::nullopt, "", ""}};
  }
};

TEST_F(DetailLoaderTest, AnEmptySkillTakesFiveRequests) {
  auto loaded = settled(load_skill_detail(service.calls(), "s1"));
  ASSERT_TRUE(loaded);
  // With no versions there are no evaluation calls to make, and with no stations no chamber or
  // binding calls. What remains is the fixed part of the load: the Skill, its versions, the
  // account, the proposals with the limit 200 and the stations.
  EXPECT_EQ(service.log, (std::vector<std::string>{"get s1", "versions s1", "account",
                                                   "proposals 200", "stations"}));
  EXPECT_EQ(loaded->skill.id, "s1");
  EXPECT_TRUE(loaded->versions.empty() && loaded->proposals.empty() && loaded->targets.empty());
}

TEST_F(DetailLoaderTest, EverythingInOrderWithTargetsPerStationThenItsChambers) {
  auto no_id = testing::version("", "draft");
  // version() writes an id key every time, so the whole JSON is replaced to get a version without
  // one. The loader does not skip such a version: its two evaluation calls are still logged, with
  // nothing after the name.
  no_id.version = json::Value(nlohmann::json{{"status", "draft"}});
  service.versions["s1"] = {testing::version("v1", "approved"), no_id};
  service.trusted["v1"] = {api::TrustedSkillEvaluationView{}};
  service.supplemental[""] = {api::SkillEvaluationView{}};
  // Only p1 and p4 target s1. The proposal for another Skill and the one without a target drop
  // out, and the order is kept, so p4 ends up at index 1.
  service.proposals = {proposal("p1", "s1"), proposal("p2", "other"), proposal("p3", std::nullopt),
                       proposal("p4", "s1")};
  service.stations = {named_station("st1", "Studio"), named_station("st2", "Build Mac")};
  service.chambers["st1"] = {named_chamber("c1", "Lab"), named_chamber("c2", "Reports")};
  service.bindings["station st1"] = {testing::binding("b1", "s1", "v1", true),
                                     testing::binding("b2", "other", "x", true)};
  service.bindings["chamber c2"] = {testing::binding("b3", "s1", "v1", false)};
  auto loaded = settled(load_skill_detail(service.calls(), "s1"));
  ASSERT_TRUE(loaded);
  // The order is Skill, versions and account, two calls per version, proposals, stations, then
  // station by station: its own bindings, its chambers and the bindings of each chamber, before
  // the next station starts. That makes 3 + 2 * 2 + 2 + 4 + 2 = 15 lines.
  EXPECT_EQ(service.log, (std::vector<std::string>{
                             "get s1", "versions s1", "account", "trusted v1", "evaluations v1",
                             "trusted ", "evaluations ", "proposals 200", "stations",
                             "bindings station st1", "chambers st1", "bindings chamber c1",
                             "bindings chamber c2", "bindings station st2", "chambers st2"}));
  ASSERT_EQ(loaded->versions.size(), 2u);
  EXPECT_EQ(loaded->versions[0].trusted.size(), 1u);
  EXPECT_EQ(loaded->versions[1].supplemental.size(), 1u);
  ASSERT_EQ(loaded->proposals.size(), 2u);
  EXPECT_EQ(loaded->proposals[1].id, "p4");
  std::vector<std::string> labels;
  // Folds kind and label into one string, so a single comparison checks the order, the kind and
  // the chamber label, which joins station name and chamber name.
  for (const auto& t : loaded->targets) labels.push_back(t.kind + ":" + t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"station:Studio", "chamber:Studio / Lab",
                                              "chamber:Studio / Reports", "station:Build Mac"}));
  ASSERT_EQ(loaded->targets[0].bindings.size(), 1u);  // the other Skill's binding is left out
  EXPECT_EQ(loaded->targets[0].bindings[0].id, "b1");
  EXPECT_TRUE(loaded->targets[1].bindings.empty());
  // b3 is disabled and still listed: bindings are chosen by Skill, not by their enabled flag.
  EXPECT_EQ(loaded->targets[2].bindings[0].id, "b3");
}

// Which failures end the load and which leave an empty list in their place.
TEST_F(DetailLoaderTest, RequiredAndTolerantCalls) {
  service.versions["s1"] = {testing::version("v1", "approved"), testing::version("v2", "draft")};
  service.stations = {named_station("st1", "Studio")};
  service.chambers["st1"] = {named_chamber("c1", "Lab")};
  service.proposals = {proposal("p1", "s1")};
  struct Case {
    // Start of the log line to refuse, so "bindings chamber" hits the chamber bindings but leaves
    // "bindings station st1" answered.
    std::string failing;
    bool fails;
  };
  for (const auto& c :
       {Case{"get", true}, Case{"versions", true}, Case{"account", true}, Case{"trusted v2", false},
        Case{"evaluations v1", false}, Case{"proposals", false}, Case{"stations", false},
        Case{"chambers", false}, Case{"bindings chamber", false}}) {
    // The service is shared by all cases. Clearing the log keeps the count of "evaluations v2"
    // below to this run, and assigning failing drops the refusal of the case before.
    service.log.clear();
    service.failing = {c.failing};
    auto loaded = settled(load_skill_detail(service.calls(), "s1"));
    EXPECT_EQ(!loaded, c.fails) << c.failing;
    if (!loaded) {
      // The refusal of a required call is handed on unchanged as the loader's own error.
      EXPECT_EQ(loaded.error(), testing::refusal(c.failing));
      continue;
    }
    ASSERT_EQ(loaded->versions.size(), 2u) << c.failing;
    // The supplemental list of a version whose trusted list failed is still asked for.
    if (c.failing == "trusted v2") {
      EXPECT_EQ(std::ranges::count(service.log, std::string("evaluations v2")), 1);
    }
    if (c.failing == "proposals") {
      EXPECT_TRUE(loaded->proposals.empty());
    }
    if (c.failing == "stations") {
      EXPECT_TRUE(loaded->targets.empty());
    }
    if (c.failing == "chambers") {
      // The station target stays, but without the chamber list there is no c1 to add. When only
      // the chamber's bindings are refused, as in the last case, c1 is still a target, which makes
      // two.
      EXPECT_EQ(loaded->targets.size(), 1u);
    }
    if (c.failing == "bindings chamber") {
      EXPECT_EQ(loaded->targets.size(), 2u);
    }
  }
}

TEST(SkillDetailRules, UnrevokedVersionsAndTheManageRule) {
  auto no_status = testing::version("v4", "x");
  no_status.version = json::Value(nlohmann::json{{"id", "v4"}});
  std::vector<SkillVersionEntry> entries{{testing::version("v1", "revoked"), {}, {}},
                                         {testing::version("v2", "Revoked"), {}, {}},
                                         {testing::version("v3", "approved"), {}, {}},
                                         {no_status, {}, {}}};
  std::vector<std::string> kept;
  for (const auto& v : unrevoked_skill_versions(entries)) kept.push_back(skill_version_id(v));
  // Only the exact text "revoked" removes a version, so "Revoked" stays, and so does v4, which has
  // no status at all.
  EXPECT_EQ(kept, (std::vector<std::string>{"v2", "v3", "v4"}));

  struct Case {
    std::string scope, owner, user, role;
    bool manage;
  };
  // For a private Skill the owner must be the user and the role does not count: u2 with the role
  // "owner" is turned down. For the other scopes here ownership does not count and only the role
  // "member" is refused, compared with its case, so "Member" and "viewer" may manage while the
  // owner u1 as "member" may not.
  for (const auto& c :
       {Case{"private", "u1", "u1", "member", true}, Case{"private", "u1", "u2", "owner", false},
        Case{"organization", "u1", "u2", "admin", true},
        Case{"organization", "u1", "u1", "member", false},
        Case{"organization", "u1", "u2", "Member", true},
        Case{"team", "u1", "u2", "viewer", true}}) {
    api::SkillView s{"s", "", "", "", c.scope, c.owner, "", std::nullopt, "", ""};
    api::AccountView a;
    a.user_id = c.user;
    a.role = c.role;
    EXPECT_EQ(can_manage_skill(s, a), c.manage) << c.scope << " " << c.role;
  }
}

// The router and the signals act as handles: the copies in these props share their state with the
// test's own, which is how the test sees what the handler changes.
struct RevokeProps {
  Router router;
  Signal<bool> in_flight;
  Signal<std::optional<std::string>> error;
  bool operator==(const RevokeProps&) const = default;
};

Node revoke_button(Scope& cx, const RevokeProps& p) {
  const auto calls = use_skill_calls(cx);
  return h("button")
      .on_click([&cx, calls, p](const Event&) {
        // Runs on a later press, after revoke_button has returned, so calls and p are captured by
        // copy. cx is captured by reference and must still be alive at that moment.
        confirm_skill_revocation(cx, calls, "s1", p.router, p.in_flight, p.error);
      })
      .child("Confirm revocation");
}

TEST(SkillRevocation, SuccessLeavesForTheCatalogueAndFailureStays) {
  FakeSkills service;
  Router router({"/chat/app/skills", "/chat/app/skills/:id"}, "/chat/app/skills/s1");
  Signal<bool> in_flight{false};
  // Starts with an old message so the test can see the press clear it before the answer is in.
  Signal<std::optional<std::string>> error{std::string("old")};
  TestApp app(
      component(testing::skill_host,
                testing::SkillHostProps{
                    &service, component(revoke_button, RevokeProps{router, in_flight, error})}));
  service.failing = {"revoke"};
  // Holds the refusal back, which leaves the page in the state between press and answer, where
  // in_flight is set.
  service.hold = true;
  app.click(app.by_role("button"));
  EXPECT_TRUE(in_flight.peek());
  EXPECT_EQ(error.peek(), std::nullopt);
  service.release();
  app.settle();
  EXPECT_FALSE(in_flight.peek());
  EXPECT_EQ(error.peek(), error_text(testing::refusal("revoke")));
  EXPECT_EQ(router.path().peek(), "/chat/app/skills/s1");

  service.failing.clear();
  service.hold = false;
  app.click(app.by_role("button"));
  EXPECT_EQ(router.path().peek(), "/chat/app/skills");
  EXPECT_EQ(error.peek(), std::nullopt);
  EXPECT_FALSE(in_flight.peek());
  // Refused calls are logged as well, so both presses show up.
  EXPECT_EQ(service.log, (std::vector<std::string>{"revoke s1", "revoke s1"}));
}

TEST(SkillEvaluationLedger, TrustedOpenSupplementalApart) {
  api::TrustedSkillEvaluationView t;
  t.id = "t1";
  t.outcome = "needs_review";
  t.suite_version = "suite-3";
  t.evaluated_at = "2026-03-01T00:00:00Z";
  t.evaluator_key_id = "key-1";
  t.evaluator_domain = "eval.example";
  t.content_hash = std::string(64, 'a');
  t.statement_hash = "stmt";
  t.findings = {"unsafe_network_call"};
  t.observed_capabilities = {"network.egress"};
  api::SkillEvaluationView e;
  e.id = "e1";
  e.status = "passed";
  TestApp app(SkillEvaluationLedger({{t}, {e}}));
  const auto* ledger = find_all_by_class(app.dom().body(), "skill-governance-ledger")[0];
  EXPECT_TRUE(ledger->has_attr("open"));
  EXPECT_NE(app.by_text("Trusted evaluations (1)"), nullptr);
  EXPECT_NE(app.by_text("Supplemental evaluations (1)"), nullptr);
  // The code becomes readable text and also picks the state class: needs_review is quiet, passed
  // is good.
  EXPECT_EQ(app.by_text("Needs review")->attr("class"), "workbench-state quiet");
  EXPECT_EQ(app.by_text("Passed")->attr("class"), "workbench-state good");
  EXPECT_NE(app.by_text("Unsafe network call"), nullptr);
  EXPECT_NE(app.by_text("network.egress"), nullptr);
  EXPECT_EQ(app.by_text(std::string(64, 'a'))->attr("title"), std::string(64, 'a'));
  EXPECT_EQ(find_all_by_tag(*find_all_by_class(*ledger, "skill-trusted-facts")[0], "dt").size(),
            4u);

  // With both lists empty the trusted heading stays with a count of 0 and a message says there is
  // no history, while the supplemental section is left out altogether.
  TestApp empty(SkillEvaluationLedger({}));
  EXPECT_NE(empty.by_text("Trusted evaluations (0)"), nullptr);
  EXPECT_NE(empty.by_text("No evaluation history for this version."), nullptr);
  EXPECT_TRUE(find_all_by_class(empty.dom().body(), "skill-supplemental-ledger").empty());
}

}  // namespace skill_detail_test
}  // namespace tarno::ui::chat
