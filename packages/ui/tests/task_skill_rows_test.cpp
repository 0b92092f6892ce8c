// The Skill choice rows of the Task panel: exact version pins, the rule that
// keeps a selection runnable somewhere, and what each row says about the
// chosen environment.

#include <gtest/gtest.h>

#include "task_panel_host.hpp"
#include "ui/chat/composer/skill_choice_row.hpp"

namespace tarno::ui::chat {
namespace task_skill_rows_test {

using namespace tarno::reactive;
using namespace tarno::ui::testing;

// Skills name the environments they run in by this key, so kA and kB must be built from the same
// id pairs that Rows passes to environment().
const std::string kA = api::environment_key("s1", "c1");
const std::string kB = api::environment_key("s2", "c2");

// Mounts the panel with both environments and the offered skills already loaded. Each helper looks
// its rows up in the DOM again, so no node pointer is held across a redraw.
struct Rows {
  PanelApp p;
  explicit Rows(std::vector<api::SelectableSkillView> offered)
      : p({.environments = {environment("s1", "c1"), environment("s2", "c2")},
           .skills = loaded(std::move(offered))}) {}
  std::vector<const DomNode*> rows() const {
    return find_all_by_class(p.app.dom().body(), "chat-skill-choice");
  }
  const DomNode* box(std::size_t i) const {
    return find_all_by_tag(*rows().at(i), "input").front();
  }
  // The wanted state is passed in explicitly instead of being toggled, so a test can tick a box
  // that is already ticked.
  void tick(std::size_t i, bool on) {
    p.app.change(box(i), box(i)->attr("value").value_or(""), on);
  }
  std::vector<std::string> pins() const {
    std::vector<std::string> out;
    for (const auto& s : p.cells().selected_skills.peek()) out.push_back(s.version_id);
    return out;
  }
  // Both signs must agree: a row with the class or the disabled input alone already counts as
  // unavailable.
  bool available(std::size_t i) const {
    return !rows().at(i)->has_class("unavailable") && !box(i)->has_attr("disabled");
  }
};

TEST(TaskSkillRows, TickingPinsOnceAndUntickingRemovesEveryCopy) {
  Rows r({skill("a", {kA})});
  // Seeds an error so that the check below proves ticking clears it.
  r.p.set(r.p.cells().task_error, std::optional<std::string>("refused"));
  r.tick(0, true);
  r.tick(0, true);
  EXPECT_EQ(r.pins(), std::vector<std::string>{"a-v1"});
  EXPECT_FALSE(r.p.cells().task_error.peek().has_value());
  EXPECT_TRUE(r.box(0)->checked());

  // Ticking cannot produce two copies of one pin, so they are put straight into the cell; one
  // untick must then remove both.
  r.p.set(r.p.cells().selected_skills, std::vector{skill("a", {kA}), skill("a", {kA})});
  r.tick(0, false);
  EXPECT_TRUE(r.pins().empty());
}

TEST(TaskSkillRows, TwoVersionsOfOneSkillAreTwoPins) {
  Rows r({skill("a", {kA}, "a-v1"), skill("a", {kA}, "a-v2")});
  // Ticking the second row first shows that pins keep the order of ticking, not of the rows, and
  // that an equal skill id does not merge two versions.
  r.tick(1, true);
  r.tick(0, true);
  EXPECT_EQ(r.pins(), (std::vector<std::string>{"a-v2", "a-v1"}));
}

TEST(TaskSkillRows, ASkillThatWouldLeaveNoCommonEnvironmentCannotBeTicked) {
  Rows r({skill("a", {kA}), skill("b", {kB}), skill("c", {kA, kB})});
  // Pinning a leaves kA as the only common environment. Adding b (kB only) would leave none, while
  // adding c (both) still leaves kA.
  r.tick(0, true);
  EXPECT_TRUE(r.available(0));
  EXPECT_FALSE(r.available(1));
  EXPECT_EQ(r.rows()[1]->attr("class"), "chat-skill-choice unavailable");
  EXPECT_TRUE(r.available(2));

  // A selection that lost its common environment keeps its own rows usable.
  r.p.set(r.p.cells().selected_skills, std::vector{skill("a", {kA}), skill("b", {kB})});
  // a and b share no environment, so the common set is already empty. Their rows must stay enabled
  // or the user could not untick one; c is unselected and cannot bring back a common environment,
  // so it stays blocked.
  EXPECT_TRUE(r.available(0));
  EXPECT_TRUE(r.available(1));
  EXPECT_FALSE(r.available(2));
}

TEST(TaskSkillRows, LockDisablesSkillsButNotSources) {
  Rows r({skill("a", {kA})});
  r.p.change_setup([](PanelSetup& s) {
    s.knowledge = {document("d1", "Plan.pdf")};
    s.task_locked = true;
  });
  r.p.set(r.p.cells().selected_skills, std::vector{skill("a", {kA})});
  EXPECT_TRUE(r.box(0)->has_attr("disabled"));
  // The lock stops changes but does not drop the pin, so the box stays ticked.
  EXPECT_TRUE(r.box(0)->checked());
  EXPECT_FALSE(r.p.app.by_label("Plan.pdf")->has_attr("disabled"));
}

TEST(TaskSkillRows, RowShowsVersionRiskFlowAndCompatibility) {
  auto s = skill("a", {kA});
  api::SkillEnvironmentCompatibilityView refused;
  refused.environment_id = kB;
  // "quantum" is not a known code, so it exercises the fallback label beside two known ones.
  refused.reasons = {"network", "secret", "quantum"};
  s.environments.push_back(refused);
  Rows r({s});
  const auto text_of = [&](std::string_view cls) {
    const auto found = find_all_by_class(*r.rows().at(0), cls);
    // The marker separates a missing element from one that is present with empty text.
    return found.empty() ? std::string("<none>") : found.front()->text_content();
  };
  EXPECT_EQ(text_of("chat-skill-version"), "v1.2.0 · Hash 0123456789ab");
  EXPECT_EQ(text_of("chat-skill-risk"), "Risk: medium");
  EXPECT_TRUE(find_all_by_class(*r.rows().at(0), "risk-medium").size() == 1);
  EXPECT_NE(within(r.rows().at(0)).by_text("Data flow: local_only"), nullptr);
  EXPECT_EQ(text_of("chat-skill-compatible"), "<none>");  // the cloud is not listed

  r.p.set(r.p.cells().environment_key, kA);
  EXPECT_EQ(text_of("chat-skill-compatible"), "Compatible here");
  r.p.set(r.p.cells().environment_key, kB);
  // Reasons keep their listed order. The unknown third code falls back to the same words as the
  // heading, which is why they appear twice.
  EXPECT_EQ(text_of("chat-skill-incompatible"),
            "Not compatible here: network policy, required secret, Not compatible here");
}

TEST(TaskSkillRows, ReasonLabels) {
  // Codes match exactly: a capital letter or an empty code gets the general label.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"platform", "platform"},           {"capability", "capability"},
      {"data_flow", "data policy"},       {"network", "network policy"},
      {"secret", "required secret"},      {"binding", "binding or version policy"},
      {"Network", "Not compatible here"}, {"", "Not compatible here"},
  };
  for (const auto& [code, label] : cases)
    EXPECT_EQ(skill_reason_label(i18n::Lang::En, code), label);
  EXPECT_EQ(skill_reason_label(i18n::Lang::Fr, "network"), "politique réseau");
}

TEST(TaskSkillRows, SummaryCountsSelectedSkills) {
  Rows r({skill("a", {kA}), skill("c", {kA, kB})});
  r.tick(0, true);
  r.tick(1, true);
  const auto* summary = find_all_by_class(r.p.app.dom().body(), "chat-task-summary").front();
  // text_content() joins the label "Skills" and the value "2 selected" without a space.
  EXPECT_EQ(summary->children[0]->text_content(), "Skills2 selected");
}

}  // namespace task_skill_rows_test
}  // namespace tarno::ui::chat
