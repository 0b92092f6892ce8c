// A proposal row: the review moves by status, what each move sends, and
// success and failure.

#include <gtest/gtest.h>

#include "reactive/test_app.hpp"
#include "skill_fakes.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/proposal_row.hpp"

namespace tarno::ui::chat {
namespace skill_proposal_row_test {

using namespace tarno::reactive;
using testing::FakeSkills;

api::SkillProposalView proposal(std::string status) {
  api::SkillProposalView p;
  p.id = "p1";
  p.source_passage_id = "passage-1";
  p.target_skill_id = "s1";
  p.status = std::move(status);
  p.proposed_content_hash = "sha256:beef";
  p.reviewer_state = json::Value(nlohmann::json::object());
  p.created_at = "2026-02-01T10:00:00Z";
  return p;
}

// app is declared last and so destroyed first, while the service and the reload signal it uses
// still exist.
struct ProposalRowTest : ::testing::Test {
  FakeSkills service;
  Signal<std::uint64_t> reload{0};
  std::unique_ptr<TestApp> app;

  void mount(api::SkillProposalView p, std::vector<api::SkillVersionView> versions,
             bool can_manage = true) {
    // A second mount builds a new app in place of the old one, but the service log and reload
    // carry on.
    app = std::make_unique<TestApp>(component(
        testing::skill_host,
        testing::SkillHostProps{
            &service, SkillProposalRow({std::move(p), std::move(versions), reload, can_manage})}));
  }
  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    const auto bars = find_all_by_class(app->dom().body(), "workbench-inline-actions");
    // A marker that tells a missing action bar from one without buttons, which gives an empty
    // list.
    if (bars.empty()) return {"(no bar)"};
    for (const auto* b : find_all_by_tag(*bars[0], "button")) out.push_back(b->text_content());
    return out;
  }
  std::vector<api::SkillVersionView> versions() {
    return {testing::version("v1", "approved", "1.0.0"), testing::version("v2", "draft", "2.0.0")};
  }
};

TEST_F(ProposalRowTest, EachStatusOffersItsMoves) {
  // The moves depend on the exact status text: "Review" with a capital matches none. Closed
  // statuses still show a bar, only an empty one.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"draft", {"Proposed", "Withdrawn"}},
      {"proposed", {"Scanning", "Withdrawn"}},
      {"scanning", {"Review", "Rejected", "Withdrawn"}},
      {"review", {"Approved", "Rejected", "Withdrawn"}},
      {"approved", {}},
      {"rejected", {}},
      {"withdrawn", {}},
      {"Review", {}},
  };
  for (const auto& [status, expected] : cases) {
    mount(proposal(status), versions());
    EXPECT_EQ(buttons(), expected) << status;
  }
  // Without the right to manage, the bar and the version picker are gone but the source passage
  // can still be read.
  mount(proposal("review"), versions(), false);
  EXPECT_EQ(buttons(), std::vector<std::string>{"(no bar)"});
  EXPECT_EQ(app->by_role("combobox"), nullptr);
  EXPECT_NE(app->by_text("passage-1"), nullptr);
}

TEST_F(ProposalRowTest, ApprovingSendsTheChosenVersionAndTheDecision) {
  mount(proposal("review"), versions());
  EXPECT_EQ(app->by_role("combobox", "Versions")->value(), "v1.0.0");
  // Focus comes first, and the option is taken on mousedown, not on click.
  app->focus(app->by_role("combobox", "Versions"));
  app->mousedown(app->by_role("option", "v2.0.0"));  // offered whatever its status
  app->click(app->by_role("button", "Approved"));
  // The log holds exact JSON, so the order of the keys counts too. The label v2.0.0 was picked,
  // and its id v2 is what gets sent.
  EXPECT_EQ(
      service.log,
      std::vector<std::string>{
          R"(proposal p1 {"status":"approved","reviewer_state":{"reviewed_in":"skill_workbench"},"decision_history":{"decision":"approved"},"resulting_skill_version_id":"v2"})"});
  // A success raises reload by one; a refusal, tested further down, leaves it alone.
  EXPECT_EQ(reload.peek(), 1u);
}

TEST_F(ProposalRowTest, RejectingAndWithdrawingSendNoResultingVersion) {
  mount(proposal("scanning"), versions());
  EXPECT_EQ(app->by_role("combobox"), nullptr);  // only under review
  EXPECT_EQ(app->by_role("button", "Rejected")->attr("class"), "btn-c danger");
  EXPECT_EQ(app->by_role("button", "Review")->attr("class"), "btn-c");
  app->click(app->by_role("button", "Rejected"));
  // The mounted proposal keeps the status scanning after the first answer, since the test passes
  // no new props, so Withdrawn is still on offer.
  app->click(app->by_role("button", "Withdrawn"));
  // A rejection records its decision, a withdrawal sends null there, and neither names a resulting
  // version.
  EXPECT_EQ(
      service.log,
      (std::vector<std::string>{
          R"(proposal p1 {"status":"rejected","reviewer_state":{"reviewed_in":"skill_workbench"},"decision_history":{"decision":"rejected"},"resulting_skill_version_id":null})",
          R"(proposal p1 {"status":"withdrawn","reviewer_state":{"reviewed_in":"skill_workbench"},"decision_history":null,"resulting_skill_version_id":null})"}));
}

TEST_F(ProposalRowTest, UnderReviewWithoutVersionsApprovalStaysDisabled) {
  mount(proposal("review"), {});
  EXPECT_EQ(app->by_role("combobox"), nullptr);
  // With no version to pick, an approval could not name its result, so the press sends nothing.
  // Withdrawing needs no version and goes through.
  EXPECT_TRUE(app->by_role("button", "Approved")->has_attr("disabled"));
  app->click(app->by_role("button", "Approved"));
  EXPECT_TRUE(service.log.empty());
  app->click(app->by_role("button", "Withdrawn"));
  EXPECT_EQ(service.log.size(), 1u);
}

TEST_F(ProposalRowTest, AFailureIsShownAndBusyDropsPresses) {
  auto p = proposal("draft");
  // A JSON string, shown as JSON text: hence the quotes in the lookup below.
  p.decision_history = json::Value(nlohmann::json("imported"));
  mount(p, versions());
  EXPECT_NE(app->by_text("\"imported\""), nullptr);
  service.hold = true;
  service.failing = {"proposal"};
  app->click(app->by_role("button", "Proposed"));
  EXPECT_TRUE(app->by_role("button", "Withdrawn")->has_attr("disabled"));
  // Pressed while the first move is held back; the log still has a single line after the release.
  app->click(app->by_role("button", "Withdrawn"));
  service.release();
  app->settle();
  EXPECT_EQ(service.log.size(), 1u);
  EXPECT_EQ(reload.peek(), 0u);
  // Stops the test here if there is no alert, because the next line dereferences it.
  ASSERT_NE(app->by_role("alert"), nullptr);
  EXPECT_EQ(app->by_role("alert")->text_content(), error_text(testing::refusal("proposal")));
  // The refusal ends the busy state, so another move can be tried.
  EXPECT_FALSE(app->by_role("button", "Withdrawn")->has_attr("disabled"));
}

}  // namespace skill_proposal_row_test
}  // namespace tarno::ui::chat
