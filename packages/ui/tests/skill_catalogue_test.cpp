// The catalogue's loader, tab counts with update detection, the tab keys and
// the New Skill buttons with the dialog's callbacks.

#include <gtest/gtest.h>

#include "api/records/skill_version.hpp"
#include "fake_session.hpp"
#include "reactive/test_app.hpp"
#include "skill_fakes.hpp"
#include "ui/chat/skills/catalogue.hpp"
#include "ui/chat/skills/create_dialog.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {
namespace skill_catalogue_test {

using namespace tarno::reactive;
using testing::settled;
using testing::FakeSkills;

// Checks the Skill catalogue from its data up to its tab bar. The loader runs against a fake
// service whose log shows the order of the calls and which failures end the load. The counts and
// the key handling are then tested as plain functions, without an app. Last, a small component
// joins the tabs, the header button and the dialog through two signals, one for the active tab and
// one for the open dialog, and the tests press keys and buttons on it.
api::SkillView skill(std::string id, std::string scope, std::optional<std::string> current = {}) {
  return api::SkillView{id,   id + "-slug", "Skill " + id, "", scope,
                        "u1", "active",     current,       "", ""};
}

struct CatalogueLoaderTest : ::testing::Test {
  FakeSkills service;
  void SetUp() override {
    // Only the second Skill gets versions, so the lists in the result can be matched to their
    // Skills.
    service.skills = {skill("s1", "private"), skill("s2", "organization")};
    service.versions["s2"] = {testing::version("v1", "approved")};
    service.flags = {testing::flag("private_skills")};
    service.account.user_id = "u1";
  }
};

TEST_F(CatalogueLoaderTest, OneCallAfterTheOtherWithOneVersionListPerSkill) {
  auto loaded = settled(load_skill_catalogue(service.calls()));
  ASSERT_TRUE(loaded);
  // The whole log is compared, so the order is fixed as well: the list of Skills comes first
  // because its ids are needed for the version calls.
  EXPECT_EQ(service.log, (std::vector<std::string>{"skills", "versions s1", "versions s2",
                                                   "proposals 200", "flags", "account"}));
  ASSERT_EQ(loaded->skills.size(), 2u);
  EXPECT_TRUE(loaded->skills[0].second.empty());
  EXPECT_EQ(loaded->skills[1].second.size(), 1u);
  EXPECT_EQ(loaded->account.user_id, "u1");
}

// Which failures end the load and which fall back to an empty list.
TEST_F(CatalogueLoaderTest, RequiredAndTolerantCalls) {
  // The count includes the call that failed, since the fake logs that one too.
  struct Case {
    std::string failing;
    bool fails;
    std::size_t calls;
  };
  // A required call ends the load where it stands: "skills" is the first call, "flags" the fifth
  // and "account" the sixth. After a tolerated failure all six calls are made.
  for (const auto& c :
       {Case{"skills", true, 1}, Case{"versions s1", false, 6}, Case{"proposals", false, 6},
        Case{"flags", true, 5}, Case{"account", true, 6}}) {
    // The service outlives the cases, so without this the counts would add up.
    service.log.clear();
    // One proposal in the service makes the empty list after a failed call distinguishable from
    // having none.
    service.proposals = {api::SkillProposalView{}};
    service.failing = {c.failing};
    auto loaded = settled(load_skill_catalogue(service.calls()));
    EXPECT_EQ(!loaded, c.fails) << c.failing;
    EXPECT_EQ(service.log.size(), c.calls) << c.failing;
    if (!loaded) {
      EXPECT_EQ(loaded.error(), testing::refusal(c.failing)) << c.failing;
    } else if (c.failing == "proposals") {
      EXPECT_TRUE(loaded->proposals.empty());
    } else {
      EXPECT_TRUE(loaded->skills[0].second.empty());
      // The proposals are asked for after the version lists, so finding one here shows that the
      // load went on past the failure.
      EXPECT_EQ(loaded->proposals.size(), 1u);
    }
  }
}

TEST(SkillCatalogueTabs, CountsOverTheWholeCatalogueWithUpdates) {
  // The version number is the same throughout, because the cases differ only in status and
  // creation time.
  const auto v = [](std::string id, std::string status, std::string created) {
    return testing::version(std::move(id), std::move(status), "1.0.0", std::move(created));
  };
  // Each Skill is one update-detection case; "u" in its id marks an update.
  SkillCatalogue c;
  // An approved version counts as an update when its creation time is greater than the current
  // one's, compared as text: "50" follows "5", while an equal or empty time does not. When the
  // current version is unset or not in the list, one approved version is enough, and a draft or an
  // empty list gives none.
  c.skills = {
      {skill("none-draft", "private"), {v("a", "draft", "1")}},
      {skill("u-none-approved", "private"), {v("a", "approved", "1")}},
      {skill("older", "organization", "cur"), {v("cur", "approved", "5"), v("o", "approved", "4")}},
      {skill("u-newer", "organization", "cur"),
       {v("cur", "approved", "5"), v("n", "approved", "6")}},
      {skill("same-time", "organization", "cur"),
       {v("cur", "draft", "5"), v("s", "approved", "5")}},
      {skill("prefix", "team", "cur"), {v("cur", "approved", "5"), v("p", "approved", "")}},
      {skill("u-longer", "team", "cur"), {v("cur", "approved", "5"), v("l", "approved", "50")}},
      {skill("only-current", "private", "cur"), {v("cur", "approved", "5")}},
      {skill("u-unknown-current", "private", "gone"), {v("x", "approved", "1")}},
      {skill("unknown-empty", "private", "gone"), {}},
      {skill("u-capital", "private"), {v("a", "Approved", "1"), v("b", "approved", "1")}},
  };
  c.proposals = {api::SkillProposalView{}, api::SkillProposalView{}};
  std::size_t expected_updates = 0;
  for (const auto& [s, versions] : c.skills) {
    const bool update = s.id.starts_with("u-");
    EXPECT_EQ(api::skill_has_update(s, versions), update) << s.id;
    // Adds 1 for true and 0 for false.
    expected_updates += update;
  }
  const auto tabs = skill_catalogue_tabs(c);
  // Six Skills are private and three belong to the organisation; the two with scope "team" are in
  // neither count. Installed counts the eight with a current version set, including the two whose
  // current version is not in their list.
  EXPECT_EQ(tabs[0], (SkillCatalogueTab{0, workbench_copy::scope_private, 6}));
  EXPECT_EQ(tabs[1], (SkillCatalogueTab{1, workbench_copy::scope_organisation, 3}));
  EXPECT_EQ(tabs[2], (SkillCatalogueTab{2, workbench_copy::installed, 8}));
  EXPECT_EQ(tabs[3], (SkillCatalogueTab{3, workbench_copy::proposals, 2}));
  EXPECT_EQ(tabs[4], (SkillCatalogueTab{4, workbench_copy::updates, expected_updates}));
  // Pins the number taken from the id prefixes, so that a renamed case cannot change both sides
  // unnoticed.
  EXPECT_EQ(expected_updates, 5u);
}

TEST(SkillCatalogueTabs, KeysMoveWithWrapAround) {
  // Key, starting tab and result, with tabs 0 to 4. Left from 0 wraps to 4 and right from 4 wraps
  // to 0. An empty result means the key is not one of the tab bar's.
  const std::vector<std::tuple<std::string, std::size_t, std::optional<std::size_t>>> cases{
      {"ArrowLeft", 0, 4},  {"ArrowLeft", 3, 2}, {"ArrowRight", 4, 0},
      {"ArrowRight", 1, 2}, {"Home", 3, 0},      {"End", 1, 4},
      {"ArrowUp", 2, {}},   {"Enter", 2, {}},    {"a", 0, {}},
  };
  for (const auto& [key, from, to] : cases)
    EXPECT_EQ(skill_catalogue_tab_after_key(key, from), to) << key << " from " << from;
}

// A stand-in for the page: the tab bar, the header button and the dialog.
struct BarProps {
  FakeSkills* service;
  Signal<std::uint64_t> reload;
  bool operator==(const BarProps&) const = default;
};

Node bar(Scope& cx, const BarProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  auto active = use_signal(cx, std::size_t{0});
  auto dialog = use_signal(cx, false);
  SkillCatalogue c;
  // One proposal gives the fourth tab the count 1, while the other tabs stay at 0.
  c.proposals = {api::SkillProposalView{}};
  std::vector<Node> tabs;
  for (const auto& tab : skill_catalogue_tabs(c))
    tabs.push_back(skill_catalogue_tab(copy, tab, active));
  // The key handler sits on the list and not on the single tabs. It is paired with a policy that
  // decides for which keys the browser's default is prevented.
  return h("div").children({
      new_skill_button(copy, kNewSkillButtonId, dialog),
      h("div")
          .cls("workbench-tabbar skill-catalog-tabs")
          .attr("role", "tablist")
          .attr("aria-label", "Skills")
          .on_keydown(skill_catalogue_tab_keys(cx, active), skill_catalogue_tab_key_policy())
          .children(std::move(tabs)),
      when(dialog(), CreateSkillDialog({true, false, skill_dialog_close(dialog),
                                        skill_dialog_created(cx, dialog, p.reload)})),
  });
}

struct TabBarTest : ::testing::Test {
  FakeSkills service;
  Signal<std::uint64_t> reload{0};
  // Built from service and reload in its initializer, so both have to be declared above it.
  TestApp app{
      component(testing::skill_host,
                testing::SkillHostProps{&service, component(bar, BarProps{&service, reload})})};
  const DomNode* tab(int i) { return app.by_id("skill-catalog-tab-" + std::to_string(i)); }
  const DomNode* list() { return app.by_role("tablist", "Skills"); }
};

TEST_F(TabBarTest, TabsCarryTheirStateAndCounts) {
  EXPECT_EQ(tab(0)->attr("class"), "active");
  // Only the active tab can be reached with the Tab key; the others carry -1 and are reached with
  // the arrows.
  EXPECT_EQ(tab(0)->attr("tabindex"), "0");
  EXPECT_EQ(tab(0)->attr("aria-selected"), "true");
  EXPECT_FALSE(tab(3)->has_attr("class"));
  EXPECT_EQ(tab(3)->attr("tabindex"), "-1");
  EXPECT_EQ(tab(3)->attr("aria-controls"), "skill-catalog-panel-3");
  // The label "Proposals" and the count 1 follow each other without a space in the text content.
  EXPECT_EQ(tab(3)->text_content(), "Proposals1");
  app.click(tab(3));
  EXPECT_EQ(tab(3)->attr("aria-selected"), "true");
  EXPECT_EQ(tab(0)->attr("aria-selected"), "false");
}

TEST_F(TabBarTest, ArrowsWrapAndTheFocusFollows) {
  EXPECT_TRUE(app.keydown(list(), "ArrowLeft").default_prevented);
  EXPECT_EQ(tab(4)->attr("class"), "active");
  // The focus is moved by a script that names the new tab's id, so the ids of the tabs and of the
  // scripts have to agree.
  ASSERT_NE(app.dom().find_script("skill-catalog-tab-4"), nullptr);
  EXPECT_EQ(app.dom().find_script("skill-catalog-tab-4")->script,
            "document.getElementById('skill-catalog-tab-4')?.focus();");
  app.keydown(list(), "ArrowRight");
  EXPECT_EQ(tab(0)->attr("class"), "active");
  app.keydown(list(), "End");
  EXPECT_EQ(tab(4)->attr("class"), "active");
  app.keydown(list(), "Home");
  EXPECT_EQ(tab(0)->attr("class"), "active");
  // Counted before the press, to show that an unhandled key changes no tab, prevents no default
  // and adds no focus script.
  const auto scripts = app.dom().scripts().size();
  EXPECT_FALSE(app.keydown(list(), "k").default_prevented);
  EXPECT_EQ(tab(0)->attr("class"), "active");
  EXPECT_EQ(app.dom().scripts().size(), scripts);
}

TEST_F(TabBarTest, NewSkillOpensTheDialogAndACreationClosesReloadsAndReturnsTheFocus) {
  EXPECT_EQ(app.by_role("dialog"), nullptr);
  const auto* button = app.by_id("new-skill-button");
  EXPECT_EQ(button->attr("class"), "btn-c pri");
  app.click(button);
  ASSERT_NE(app.by_role("dialog", "New Skill"), nullptr);
  // Looked up inside the actions, because the dialog's backdrop carries the name Cancel as well.
  app.click(within(find_all_by_class(app.dom().body(), "workbench-dialog-actions")[0])
                .by_role("button", "Cancel"));
  EXPECT_EQ(app.by_role("dialog"), nullptr);
  // A cancelled dialog must not cause a new load; only the creation below steps the signal.
  EXPECT_EQ(reload.peek(), 0u);

  app.click(app.by_id("new-skill-button"));
  app.type(app.by_label("Name"), "Notes");
  app.type(app.by_label("Slug"), "notes");
  app.click(app.by_role("button", "Create"));
  EXPECT_EQ(app.by_role("dialog"), nullptr);
  EXPECT_EQ(reload.peek(), 1u);
  std::size_t returns = 0;
  // The document keeps the scripts of earlier steps, so the sum covers both closings.
  for (const auto& s : app.dom().scripts()) returns += s.script == kDialogReturnFocusScript;
  EXPECT_EQ(returns, 2u);  // after the cancel and after the creation
}

}  // namespace skill_catalogue_test
}  // namespace tarno::ui::chat
