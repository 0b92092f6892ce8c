// The Skills catalogue page as a whole: loading and failure, the empty
// states, the tabs with their cards and proposals, and who may review.

#include <gtest/gtest.h>

#include "skill_pages.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/skills/skill_card.hpp"

namespace tarno::ui::chat {
namespace skills_page_test {

using namespace tarno::reactive;
using testing::proposal_record;
using testing::skill_record;

// Mounts the whole Skills page over a fake service and walks through its tabs, cards, dialogs and
// proposals. SetUp seeds the demo catalogue but does not mount, so a test first adjusts the
// service and then calls mount, which starts the load. The service log tells how often the
// catalogue was fetched: one skills call per load, so a second one means a reload. Service, router
// and app come from the SkillPageApp base.
struct SkillsPageTest : ::testing::Test, testing::SkillPageApp {
  void SetUp() override { testing::seed_demo(service); }
  // Indexes follow the order on screen, from 0 to 4: Private, Organisation, Installed, Proposals,
  // Updates. The result is null while the tab bar is not shown.
  const DomNode* tab(int i) { return app->by_id("skill-catalog-tab-" + std::to_string(i)); }
  std::string panel_text() {
    const auto panels = by_class("skill-catalog-panel");
    return panels.size() == 1 ? panels[0]->text_content() : "<" + std::to_string(panels.size()) + ">";
  }
  // Reads the first h2 of each card; at(0) throws if a card has none, which fails the test instead
  // of reading past the end.
  std::vector<std::string> card_titles() {
    std::vector<std::string> out;
    for (const auto* card : by_class("skill-card"))
      out.push_back(find_all_by_tag(*card, "h2").at(0)->text_content());
    return out;
  }
};

TEST_F(SkillsPageTest, TheTabsCountTheWholeCatalogueAndListTheirCards) {
  // Added before mount so that the first load sees it. Its scope fits neither of the first two
  // tabs, so their counts must stay at 1.
  service.skills.push_back(skill_record("s3", "team"));  // neither private nor organisation
  mount();
  EXPECT_EQ(app->by_role("heading", "Skills")->tag, "h1");
  EXPECT_NE(app->by_id("new-skill-button"), nullptr);
  std::vector<std::string> tabs;
  for (int i = 0; i < 5; ++i) tabs.push_back(tab(i)->text_content());
  // The label and its count are separate pieces of text that text_content joins without a space.
  EXPECT_EQ(tabs, (std::vector<std::string>{"Private1", "Organisation1", "Installed1",
                                            "Proposals1", "Updates1"}));
  EXPECT_EQ(by_class("skill-catalog-panel")[0]->attr("aria-labelledby"), "skill-catalog-tab-0");
  EXPECT_EQ(card_titles(), std::vector<std::string>{"Skill s2"});

  app->click(tab(1));
  EXPECT_EQ(app->by_id("skill-catalog-panel-1")->attr("role"), "tabpanel");
  EXPECT_EQ(card_titles(), std::vector<std::string>{"Skill s1"});
  const auto* card = by_class("skill-card")[0];
  EXPECT_EQ(card->attr("href"), "/chat/app/skills/s1");
  EXPECT_NE(within(card).by_text("Organisation · s1-slug"), nullptr);
  EXPECT_NE(within(card).by_text("v1.0.0"), nullptr);
  const auto* hash = find_all_by_tag(*card, "code").at(0);
  EXPECT_EQ(hash->text_content(), "sha256:v1");  // shorter than 12: whole
  EXPECT_EQ(find_all_by_class(*card, "skill-update-badge").size(), 1u);

  // Starts from the first tab so that ArrowLeft has to wrap round to index 4, the last one. The
  // prevented default shows that the bar handled the key itself.
  app->click(tab(0));
  EXPECT_TRUE(app->keydown(app->by_role("tablist", "Skills"), "ArrowLeft").default_prevented);
  EXPECT_EQ(tab(4)->attr("aria-selected"), "true");
  EXPECT_EQ(app->by_id("skill-catalog-panel-4")->attr("aria-labelledby"), "skill-catalog-tab-4");
  // Focus is moved by a script that names the tab, so the test looks for that script instead of a
  // focused element.
  EXPECT_NE(app->dom().find_script("skill-catalog-tab-4"), nullptr);
  EXPECT_EQ(card_titles(), std::vector<std::string>{"Skill s1"});
  app->click(by_class("skill-card").at(0));
  EXPECT_EQ(router.path().peek(), "/chat/app/skills/s1");
}

TEST(SkillCardHash, TwelveCharactersWithoutSplittingOne) {
  const std::string long_hash(64, 'a');
  // The limit counts bytes, and é takes two. After eleven letters its second byte is at index 12,
  // so a cut there would split it and the text stays whole. After twelve letters the cut falls
  // just before é, and the result is the twelve letters.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"abcdefghijk", "abcdefghijk"},
      {"abcdefghijkl", "abcdefghijkl"},
      {long_hash, std::string(12, 'a')},
      {"abcdefghijk\xC3\xA9xyz", "abcdefghijk\xC3\xA9xyz"},  // the cut falls inside é
      {"abcdefghijkl\xC3\xA9", "abcdefghijkl"},
  };
  for (const auto& [hash, shown] : cases) EXPECT_EQ(short_form(hash), shown) << hash;
}

TEST_F(SkillsPageTest, ALongHashIsCutAndCarriedWholeInTheTitle) {
  // Seven characters of prefix and 57 of filler make 64, so the card shows the prefix and five
  // f's.
  const std::string hash = "sha256:" + std::string(57, 'f');
  // Replaces the seeded version before mount and leaves out the semantic version, which is why the
  // card's label is a bare v.
  service.versions["s1"][0].version = json::Value(nlohmann::json{
      {"id", "v1"}, {"status", "approved"}, {"content_hash", hash},
      {"required_capabilities", {"filesystem.read", "filesystem.write"}}});
  mount();
  app->click(tab(1));
  const auto* card = by_class("skill-card")[0];
  const auto* code = find_all_by_tag(*card, "code").at(0);
  EXPECT_EQ(code->text_content(), hash.substr(0, 12));
  EXPECT_EQ(code->attr("title"), hash);
  EXPECT_NE(within(card).by_text("v"), nullptr);  // no semantic version
  const auto rows = find_all_by_tag(*card, "dd");
  // The third fact of the card is the number of required capabilities, two in the JSON above.
  EXPECT_EQ(rows.at(2)->text_content(), "2");
}

// The empty states, by catalogue and flags.
TEST_F(SkillsPageTest, EmptyStates) {
  struct Case {
    std::string name;
    bool skills;
    std::size_t proposals;
    std::vector<api::FeatureFlagView> flags;
    // Zero means that no tab is clicked: the first one is already selected, and in the cases
    // without a tab bar there would be nothing to click.
    std::size_t select_tab;
    bool tab_bar;
    std::string shown;
    bool empty_button;
  };
  using testing::flag;
  // The expected texts run together because heading, sentence and button label are joined without
  // separators. In the second case organization_skills is on but requires private_skills, which is
  // off, so neither feature can be used and the button goes away. Proposals alone are enough to
  // bring up the tab bar.
  const std::vector<Case> cases{
      {"nothing, features on", false, 0, {flag("private_skills")}, 0, false,
       "No Skills yetCreate a private Skill for yourself or start an organisation Skill for "
       "review.New Skill",
       true},
      {"nothing, a requirement off", false, 0,
       {flag("organization_skills", true, {"private_skills"}), flag("private_skills", false)}, 0,
       false,
       "No Skills yetCreate a private Skill for yourself or start an organisation Skill for "
       "review.",
       false},
      {"only proposals", false, 2, {flag("private_skills")}, 0, true,
       "No Skills yetCreate a private Skill for yourself or start an organisation Skill for "
       "review.New Skill",
       true},
      {"no updates", true, 0, {flag("private_skills")}, 4, true,
       "UpdatesNo Skill updates need review.", false},
      {"no proposals", true, 0, {flag("private_skills")}, 3, true,
       "ProposalsNo Passage proposals target this Skill.", false},
  };
  for (const auto& c : cases) {
    service.skills = c.skills ? std::vector{skill_record("s2", "private")}
                              : std::vector<api::SkillView>{};
    // Makes identical copies whose target is not in the catalogue, so the count cannot depend on
    // finding the Skill.
    service.proposals.assign(c.proposals, proposal_record("p", "gone", "draft"));
    service.flags = c.flags;
    mount();
    if (c.select_tab) app->click(tab(static_cast<int>(c.select_tab)));
    EXPECT_EQ(app->by_role("tablist") != nullptr, c.tab_bar) << c.name;
    const auto empties = by_class("workbench-empty");
    // Exactly one empty state may show, and the assertion also protects the index below.
    ASSERT_EQ(empties.size(), 1u) << c.name;
    EXPECT_EQ(empties[0]->text_content(), c.shown) << c.name;
    EXPECT_EQ(app->by_id("empty-new-skill-button") != nullptr, c.empty_button) << c.name;
    // The header's button follows the features alone.
    EXPECT_EQ(app->by_id("new-skill-button") != nullptr, c.name != "nothing, a requirement off")
        << c.name;
    if (c.name == "only proposals") {
      // The five counts joined in tab order: no private, organisation or installed Skills, two
      // proposals and no updates give 00020.
      std::string counts;
      for (const auto* n : by_class("workbench-tab-count")) counts += n->text_content();
      EXPECT_EQ(counts, "00020");
    }
  }
}

TEST_F(SkillsPageTest, LoadingThenAFailureThenARetry) {
  // Must be set before mount, or the load would finish before the loading state could be checked.
  service.hold = true;
  mount();
  EXPECT_EQ(app->by_role("status")->text_content(), "Loading…");
  EXPECT_EQ(app->by_id("new-skill-button"), nullptr);  // no feature known yet
  EXPECT_EQ(app->by_role("heading", "Skills")->tag, "h1");

  // Set while the first call is still held, so the load begins normally and fails only when it
  // comes to the flags.
  service.failing = {"flags"};
  // The loader may send its next call only after the previous answer, so one release is not
  // enough. The limit of eight rounds keeps a load that never ends from hanging the test.
  for (int i = 0; i < 8 && !service.pending.empty(); ++i) {
    service.release();
    app->settle();
  }
  const auto* alert = app->by_role("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(within(alert).by_text(error_text(testing::refusal("flags"))), nullptr);
  EXPECT_EQ(app->by_role("tablist"), nullptr);

  // Both settings are undone before the retry, which can then run through without further
  // releases.
  service.failing.clear();
  service.hold = false;
  app->click(app->by_role("button", "Try again"));
  app->settle();
  // One call from the failed load and one from the retry: trying again starts from the beginning,
  // not at the call that failed.
  EXPECT_EQ(calls("skills"), 2u);
  EXPECT_EQ(app->by_role("alert"), nullptr);
  EXPECT_NE(app->by_role("tablist", "Skills"), nullptr);
}

// Who may decide a proposal on the Proposals tab, by role and target.
TEST_F(SkillsPageTest, ReviewersOfProposals) {
  struct Case {
    std::string role;
    std::string target;
    bool actions;
  };
  // The role is compared as exact text: member is refused on an organisation Skill, while Member
  // with a capital is not. For a private Skill ownership decides, so even an admin gets no actions
  // on another user's. A target missing from the catalogue gives none, whatever the role.
  const std::vector<Case> cases{
      {"admin", "s1", true},       // organisation Skill
      {"member", "s1", false},     // exactly "member"
      {"Member", "s1", true},      // another text
      {"admin", "s2", true},       // private, own
      {"admin", "s3", false},      // private, another user's
      {"owner", "missing", false}, // not in the catalogue
  };
  // Outside the loop, since the catalogue stays the same for all cases and only the role and the
  // proposal change.
  service.skills.push_back(skill_record("s3", "private", "u2"));
  for (const auto& c : cases) {
    service.account.role = c.role;
    service.proposals = {proposal_record("p1", c.target, "scanning")};
    mount();
    app->click(tab(3));
    const auto rows = by_class("skill-proposal-row");
    ASSERT_EQ(rows.size(), 1u) << c.role << " " << c.target;
    // The row itself is always listed; only its block of actions depends on the reviewer.
    EXPECT_EQ(find_all_by_class(*rows[0], "workbench-inline-actions").size(), c.actions ? 1u : 0u)
        << c.role << " " << c.target;
  }
}

TEST_F(SkillsPageTest, AProposalDecidedOnItsTabReloadsTheCatalogue) {
  mount();
  app->click(tab(3));
  app->click(app->by_role("button", "Approved"));
  app->settle();
  EXPECT_EQ(calls("skills"), 2u);
  // The first load leaves six entries, 0 to 5, so the decision is entry 6 and the reload's calls
  // follow it. A call added to the load would shift this index.
  ASSERT_TRUE(service.log.size() > 6);
  EXPECT_TRUE(service.log[6].starts_with("proposal p1 ")) << service.log[6];
  EXPECT_NE(service.log[6].find("\"resulting_skill_version_id\":\"v1\""), std::string::npos);
  EXPECT_EQ(tab(3)->attr("aria-selected"), "true");  // the tab survives the reload

  // The second half refuses the decision itself: the skills count stays at 2, as nothing changed
  // that would need a reload, and the failure is shown.
  service.failing = {"proposal"};
  app->click(app->by_role("button", "Rejected"));
  app->settle();
  EXPECT_EQ(calls("skills"), 2u);
  EXPECT_NE(app->by_text(error_text(testing::refusal("proposal"))), nullptr);
}

// A reload that fails keeps the catalogue on screen, its failure beside it.
TEST_F(SkillsPageTest, AFailedReloadKeepsTheCatalogueAndShowsTheFailure) {
  mount();
  app->click(tab(3));
  // Set after the first load has finished, so the decision goes through and only the reload it
  // causes is refused.
  service.failing = {"flags"};
  app->click(app->by_role("button", "Approved"));
  app->settle();
  EXPECT_EQ(calls("skills"), 2u);  // the reload ran, and failed at the flags
  // The tab bar and the chosen tab must survive; a first load that fails at the flags shows no tab
  // bar at all.
  ASSERT_NE(app->by_role("tablist", "Skills"), nullptr);
  EXPECT_EQ(tab(3)->attr("aria-selected"), "true");
  const auto* alert = app->by_role("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(within(alert).by_text(error_text(testing::refusal("flags"))), nullptr);
  service.failing.clear();
  app->click(app->by_role("button", "Try again"));
  app->settle();
  EXPECT_EQ(app->by_role("alert"), nullptr);
  EXPECT_NE(app->by_role("tablist", "Skills"), nullptr);
}

TEST_F(SkillsPageTest, ACreatedSkillClosesTheDialogAndReloads) {
  mount();
  // The button exists only once the flags are loaded and allow a new Skill, which the seeded
  // service provides.
  app->click(app->by_id("new-skill-button"));
  ASSERT_NE(app->by_role("dialog", "New Skill"), nullptr);
  app->type(app->by_label("Name"), "Notes");
  app->type(app->by_label("Slug"), "notes");
  app->click(app->by_role("button", "Create"));
  app->settle();
  // Closing and reloading belong together: the dialog goes away and the second skills call fetches
  // the catalogue again.
  EXPECT_EQ(app->by_role("dialog"), nullptr);
  EXPECT_EQ(calls("skills"), 2u);
}

}  // namespace skills_page_test
}  // namespace tarno::ui::chat
