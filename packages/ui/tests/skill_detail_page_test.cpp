// A Skill's page as the Skill route mounts it: the feature check on the
// catalogue's flags, the whole layout with its ledgers, the upload of a tar
// built here, every ledger's action with success and failure, and who may
// change what.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "skill_pages.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/detail_page.hpp"

namespace tarno::ui::chat {
namespace skill_detail_page_test {

using namespace tarno::reactive;
using testing::named_chamber;
using testing::named_station;
using testing::skill_record;

// One file in a ustar archive: a 512-byte header, the bytes padded to a
// block, then two empty blocks.
std::string tar_of(const std::string& name, const std::string& bytes) {
  // Zero bytes throughout, so fields that are not written stay empty and the shorter ones below
  // get their closing NUL from here.
  std::string header(512, '\0');
  // Overwrites as many bytes as it is given, so the header keeps its 512 bytes. It does not check
  // a field's width: a name of more than 100 bytes would run into the mode at offset 100.
  const auto put = [&](std::size_t at, const std::string& s) { header.replace(at, s.size(), s); };
  put(0, name);
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  // The size is written as eleven octal digits: 29 bytes become "00000000035".
  put(124, fmt::format("{:011o}", bytes.size()));
  put(136, "00000000000");
  // The checksum is taken with its own eight bytes read as spaces, so they have to be filled in
  // before the sum.
  put(148, std::string(8, ' '));
  // Type '0' marks a regular file.
  header[156] = '0';
  // The explicit length 6 keeps the NUL that belongs to the magic; a plain literal would end
  // before it. The version "00" follows directly.
  put(257, std::string("ustar\0", 6) + "00");
  unsigned sum = 0;
  // Read as unsigned char, so that bytes above 127 are not added as negative numbers.
  for (unsigned char c : header) sum += c;
  // Six octal digits, a NUL and a space fill the field. The largest possible sum, 512 times 255 or
  // 130560, still fits in six digits.
  put(148, fmt::format("{:06o}", sum) + std::string("\0 ", 2));
  std::string out = header + bytes;
  // Rounds up to whole blocks: 512 + 29 = 541 becomes 1024, and a length that is already a
  // multiple of 512 stays as it is.
  out.resize((out.size() + 511) / 512 * 512, '\0');
  return out + std::string(1024, '\0');
}

// Adds one station with two chambers, bindings and evaluations to the demo data. It runs before
// each test, so a test can still change the service before it mounts the page.
struct DetailPageTest : ::testing::Test, testing::SkillPageApp {
  void SetUp() override {
    testing::seed_demo(service);
    service.stations = {named_station("st1", "Build Mac")};
    service.chambers["st1"] = {named_chamber("ch1", "Reports"), named_chamber("ch2", "Scratch")};
    // Keyed by kind and id, as in the logged call "bindings station st1". The second binding
    // belongs to another Skill and must be left out of the page.
    service.bindings["station st1"] = {testing::binding("b1", "s1", "v1", false),
                                       testing::binding("b9", "other", "x", true)};
    api::TrustedSkillEvaluationView trusted;
    trusted.id = "t1";
    trusted.outcome = "passed";
    trusted.suite_version = "suite-1";
    // The trusted evaluation goes to v1 and the supplemental one to v2, so that a mix-up of
    // versions or kinds would show in the counts.
    service.trusted["v1"] = {trusted};
    api::SkillEvaluationView supplemental;
    supplemental.id = "e1";
    supplemental.status = "failed";
    service.supplemental["v2"] = {supplemental};
  }
  // The page asks for the Skill itself once per load, so this call counts the loads.
  std::size_t loads() { return calls("get s1"); }
  // Puts a bar after each text, so a comparison with one text and one bar also proves that there
  // is a single alert.
  std::string alert_texts() {
    std::string out;
    for (const auto* a : find_all_by_role(body(), "alert")) out += a->text_content() + "|";
    return out;
  }
  std::vector<std::string> texts_of(std::string_view cls) {
    std::vector<std::string> out;
    for (const auto* n : by_class(cls)) out.push_back(n->text_content());
    return out;
  }
};

TEST_F(DetailPageTest, TheSkillWithVersionsProposalsEvaluationsAndBindings) {
  mount("s1");
  // The first six kinds of call, up to the first "account", are the catalogue's load, which
  // supplies the flags. The page's own load starts with "get s1", then asks for evaluations
  // version by version and for bindings target by target.
  EXPECT_EQ(service.log,
            (std::vector<std::string>{"skills", "versions s1", "versions s2", "proposals 200",
                                      "flags", "account", "get s1", "versions s1", "account",
                                      "trusted v1", "evaluations v1", "trusted v2",
                                      "evaluations v2", "proposals 200", "stations", "bindings station st1",
                                      "chambers st1", "bindings chamber ch1",
                                      "bindings chamber ch2"}));
  // at() throws when the list is empty, which fails the test instead of reading past the end.
  const auto* back = by_class("workbench-back").at(0);
  EXPECT_EQ(back->text_content(), "← Back");
  EXPECT_EQ(back->attr("href"), "/chat/app/skills");
  EXPECT_EQ(app->by_role("heading", "Skill s1")->tag, "h1");
  EXPECT_NE(app->by_text("A versioned private or organisation workflow used by Tarno."), nullptr);
  // The state "Active", the slug "s1-slug" and the scope "Organisation" run together, because the
  // text content has no separators.
  EXPECT_EQ(texts_of("workbench-detail-meta"), std::vector<std::string>{"Actives1-slugOrganisation"});
  EXPECT_EQ(texts_of("workbench-description"), std::vector<std::string>{"About s1"});
  EXPECT_EQ(by_class("skill-upload-panel").size(), 1u);

  const auto rows = by_class("workbench-version-row");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(within(rows[0]).by_text("v1.0.0"), nullptr);
  EXPECT_NE(within(rows[0]).by_text("Trusted evaluations (1)"), nullptr);
  EXPECT_NE(within(rows[1]).by_text("Trusted evaluations (0)"), nullptr);
  EXPECT_NE(within(rows[1]).by_text("Supplemental evaluations (1)"), nullptr);

  const auto ledgers = by_class("skill-ledger-section");
  ASSERT_EQ(ledgers.size(), 2u);
  EXPECT_EQ(ledgers[0]->attr("aria-label"), "Proposals");
  EXPECT_EQ(find_all_by_class(*ledgers[0], "skill-proposal-row").size(), 1u);
  EXPECT_EQ(ledgers[1]->attr("aria-label"), "Station and Chamber bindings");
  const auto lists = find_all_by_class(*ledgers[1], "skill-binding-list");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(find_all_by_tag(*lists[0], "li").size(), 1u);  // the other Skill's binding is not listed
  EXPECT_EQ(app->by_role("combobox", "Chamber")->value(), "Build Mac · Station");
  // The options are listed once the picker has the focus: the station first, then its chambers
  // with the station's name in front.
  app->focus(app->by_role("combobox", "Chamber"));
  std::vector<std::string> targets;
  for (const auto* option : find_all_by_role(*ledgers[1], "option"))
    targets.push_back(option->text_content());
  EXPECT_EQ(targets, (std::vector<std::string>{"Build Mac · Station",
                                               "Build Mac / Reports · Chamber",
                                               "Build Mac / Scratch · Chamber"}));
  EXPECT_EQ(by_class("skill-danger-zone").size(), 1u);
}

TEST_F(DetailPageTest, WhileTheFlagsLoadThePageWaitsAndAFailureIsShownAsOne) {
  // Held from before the mount, so that the page is first seen without an answer to its flags.
  service.hold = true;
  mount("s1");
  EXPECT_EQ(app->by_role("status")->text_content(), "Loading…");
  // Flags that are still unknown must not be treated as switched off.
  EXPECT_EQ(app->by_text("This option is not available"), nullptr);
  EXPECT_EQ(by_class("workbench-back").size(), 1u);

  // Early enough although the page is already mounted: the catalogue makes its calls in turn and
  // has not yet come to the flags.
  service.failing = {"flags"};
  // Answering one call can bring out the next, which is held again, so one release is not enough.
  // For two Skills the flags are the fifth call; the limit of eight keeps the loop from running on
  // without end.
  for (int i = 0; i < 8 && !service.pending.empty(); ++i) {
    service.release();
    app->settle();
  }
  EXPECT_EQ(app->by_text("This option is not available"), nullptr);
  EXPECT_NE(app->by_text(error_text(testing::refusal("flags"))), nullptr);
  // The Skill itself is not asked for until the feature check has passed.
  EXPECT_EQ(loads(), 0u);

  service.failing.clear();
  service.hold = false;
  // Trying again repeats the catalogue's load, and only its success leads on to the page's own.
  app->click(app->by_role("button", "Try again"));
  app->settle();
  EXPECT_EQ(loads(), 1u);
  EXPECT_EQ(app->by_role("heading", "Skill s1")->tag, "h1");
}

// Which features a Skill needs, by its scope in the catalogue.
TEST_F(DetailPageTest, TheFeatureCheck) {
  using testing::flag;
  // The panel shows a feature's label and not its key, so the expected text is taken from the same
  // table.
  const auto label = [](std::string_view key) {
    return availability::feature_requirement(i18n::Lang::En, key).label;
  };
  struct Case {
    std::string skill_id;  // s1 organisation, s2 private, s4 not in the catalogue
    std::optional<std::string> scope;
    std::vector<api::FeatureFlagView> flags;
    std::vector<std::string> missing;
  };
  // A known scope needs its own feature only; a Skill that is not in the catalogue has no known
  // scope and needs both. A flag that is on but depends on one that is off is reported by the
  // dependency's key: "organization_skills" resting on a disabled "private_skills" gives
  // "private_skills".
  const std::vector<Case> cases{
      {"s1", "organization", {flag("organization_skills")}, {}},
      {"s2", "private", {flag("organization_skills")}, {"private_skills"}},
      {"s1", "organization",
       {flag("organization_skills", true, {"private_skills"}), flag("private_skills", false)},
       {"private_skills"}},
      {"s4", std::nullopt, {flag("private_skills")}, {"organization_skills"}},
      // Both features report the one key once.
      {"s4", std::nullopt, {flag("organization_skills", true, {"private_skills"})},
       {"private_skills"}},
      {"s4", std::nullopt, {}, {"private_skills", "organization_skills"}},
      // Not in the catalogue, both features on: the Skill's page opens.
      {"s4", std::nullopt, {flag("private_skills"), flag("organization_skills")}, {}},
  };
  for (const auto& c : cases) {
    // Checks the rule by itself first, then the page mounted with the same flags.
    EXPECT_EQ(missing_skill_feature_keys(c.flags, c.scope), c.missing) << c.skill_id;
    service.flags = c.flags;
    service.log.clear();
    mount(c.skill_id);
    const auto panels = by_class("workbench-unavailable");
    // However many keys are missing, there is one panel. The assertion also guards panels[0]
    // below, which is read only when something is missing.
    ASSERT_EQ(panels.size(), c.missing.empty() ? 0u : 1u) << c.skill_id;
    EXPECT_EQ(calls("get " + c.skill_id), c.missing.empty() ? 1u : 0u) << c.skill_id;
    for (const auto& key : c.missing)
      EXPECT_EQ(within(panels[0]).all_by_text(label(key)).size(), 1u) << c.skill_id << key;
  }
}

TEST_F(DetailPageTest, AnAdministratorIsSentToTheSettings) {
  // With no flags the Skill is unavailable, and that panel is where the link is looked for.
  service.flags = {};
  // Spaces and capitals around the role are ignored: " Admin " counts as an administrator, as do
  // "org-admin" and "owner", while "member" does not.
  for (const auto& [role, admin] : std::vector<std::pair<std::string, bool>>{
           {" Admin ", true}, {"org-admin", true}, {"owner", true}, {"member", false}}) {
    api::AccountView account;
    account.role = role;
    // Set before the mount, so the page finds the role already loaded.
    shell.account.set(Loaded<api::AccountView>(account));
    mount("s1");
    EXPECT_EQ(app->by_role("link", "Open Chat settings") != nullptr, admin) << role;
  }
}

// What a viewer may change, and what a Skill without usable versions offers.
TEST_F(DetailPageTest, ReadOnlyViewsAndSkillsWithoutUsableVersions) {
  struct Case {
    std::string name;
    std::string skill_id;
    std::vector<api::SkillVersionView> versions;
    bool manage;
    bool binding_form;
    bool review_choice;
  };
  using testing::version;
  // The first Skill has an approved version and still offers no form, so the right to manage is a
  // condition of its own. With versions missing or all revoked, a manager keeps the upload and the
  // danger zone but has nothing to bind or to choose for a proposal.
  const std::vector<Case> cases{
      {"another user's private Skill", "s3", {version("w1", "approved")}, false, false, false},
      {"no versions", "s2", {}, true, false, false},
      {"all revoked", "s2", {version("w1", "revoked"), version("w2", "revoked")}, true, false,
       false},
      {"one approved", "s2", {version("w1", "approved")}, true, true, true},
  };
  // Owned by "u2", which makes it another user's Skill for the account on the page.
  service.skills.push_back(skill_record("s3", "private", "u2"));
  for (const auto& c : cases) {
    service.versions[c.skill_id] = c.versions;
    // Replaces the seeded proposals, so the first proposal row belongs to this case.
    service.proposals = {testing::proposal_record("p1", c.skill_id, "review")};
    mount(c.skill_id);
    EXPECT_EQ(by_class("skill-upload-panel").size(), c.manage ? 1u : 0u) << c.name;
    EXPECT_EQ(by_class("skill-danger-zone").size(), c.manage ? 1u : 0u) << c.name;
    EXPECT_EQ(by_class("skill-binding-form").size(), c.binding_form ? 1u : 0u) << c.name;
    const auto proposal = by_class("skill-proposal-row").at(0);
    EXPECT_EQ(find_all_by_class(*proposal, "workbench-field").size(), c.review_choice ? 1u : 0u)
        << c.name;
    EXPECT_EQ(by_class("workbench-version-row").size(), c.versions.size()) << c.name;
    if (c.versions.empty()) {
      EXPECT_NE(app->by_text("No immutable versions have been published."), nullptr);
    }
    if (!c.manage) {
      // Without the right to manage, no row may offer its actions.
      EXPECT_EQ(by_class("workbench-inline-actions").size(), 0u) << c.name;
    }
  }
}

TEST_F(DetailPageTest, AnEmptyDescriptionLeavesNoParagraphAndAnEmptySlugStays) {
  // The first record is the organisation's Skill "s1", the one mounted here.
  service.skills[0].description = "";
  service.skills[0].slug = "";
  mount("s1");
  EXPECT_TRUE(by_class("workbench-description").empty());
  // The description's paragraph goes away when it is empty, but the slug's code element stays in
  // the line.
  EXPECT_EQ(find_all_by_tag(*by_class("workbench-detail-meta").at(0), "code").size(), 1u);
}

// Two versions of the same instant keep their own rows and their own state
// across a reload that changes their order.
TEST_F(DetailPageTest, VersionsOfTheSameInstantKeepTheirRows) {
  // With equal dates the order is the one the service returns. The last two also share an empty
  // id, so the id alone cannot tell their rows apart.
  service.versions["s1"] = {testing::version("va", "approved", "1.0.0", "2026-03-01"),
                            testing::version("vb", "approved", "2.0.0", "2026-03-01"),
                            testing::version("", "draft", "3.0.0", "2026-03-01"),
                            testing::version("", "draft", "4.0.0", "2026-03-01")};
  mount("s1");
  auto rows = by_class("workbench-version-row");
  ASSERT_EQ(rows.size(), 4u);
  // Opens the confirmation in the second row, "vb". This state lives in the row and is what the
  // reload must carry along.
  app->click(within(rows[1]).by_role("button", "Revoke version"));
  ASSERT_NE(within(by_class("workbench-version-row")[1]).by_role("button", "Confirm revocation"),
            nullptr);

  // The next answer lists "vb" before "va", so a row tied to its position would show the
  // confirmation for the wrong version.
  std::swap(service.versions["s1"][0], service.versions["s1"][1]);
  app->click(app->by_role("button", "Superseded"));  // the first row's move reloads the page
  app->settle();
  rows = by_class("workbench-version-row");
  ASSERT_EQ(rows.size(), 4u);
  // "vb" moved to the first place and took its open confirmation with it; "va" has none.
  EXPECT_NE(within(rows[0]).by_text("v2.0.0"), nullptr);
  EXPECT_NE(within(rows[0]).by_role("button", "Confirm revocation"), nullptr);
  EXPECT_EQ(within(rows[1]).by_role("button", "Confirm revocation"), nullptr);
  EXPECT_NE(within(rows[2]).by_text("v3.0.0"), nullptr);
  EXPECT_NE(within(rows[3]).by_text("v4.0.0"), nullptr);
}

TEST_F(DetailPageTest, ATarBuiltHereIsUploadedAndThePageLoadsAgain) {
  const std::string tar = tar_of("SKILL.md", "# Notes\nSummarise the notes.\n");
  // The header and 29 bytes fill two blocks, and the two empty blocks add 1024 bytes.
  ASSERT_EQ(tar.size(), 2048u);
  mount("s1");
  const auto* input = within(by_class("skill-upload-panel").at(0)).by_label("Choose archive");
  ASSERT_NE(input, nullptr);
  app->choose_files(input, {{"notes.tar", "application/x-tar", tar}});
  app->settle();
  // The fake logs the content in base64, so the comparison covers the bytes of the whole archive,
  // NULs included.
  EXPECT_EQ(calls("upload s1 " + base64_encode(tar)), 1u);
  // One load from the mount and one after the upload.
  EXPECT_EQ(loads(), 2u);
  EXPECT_EQ(by_class("skill-upload-panel").size(), 1u);
  // The chosen file's name is still shown after the page has loaded again.
  EXPECT_NE(app->by_text("notes.tar"), nullptr);

  service.failing = {"upload"};
  // Found again, because the page has been rendered anew since the first upload. The file has no
  // media type this time.
  app->choose_files(within(by_class("skill-upload-panel").at(0)).by_label("Choose archive"),
                    {{"again.tar", "", tar}});
  app->settle();
  // A refused upload must not load the page again, so the count stays at two.
  EXPECT_EQ(loads(), 2u);
  EXPECT_EQ(alert_texts(), error_text(testing::refusal("upload")) + "|");
}

// Each ledger's action: success loads the page again, failure shows the
// service's refusal in the component that acted.
TEST_F(DetailPageTest, EveryActionReloadsOnSuccessAndShowsItsFailure) {
  struct Case {
    std::string button;
    std::string sent;  // the start of the logged call
    std::string region;  // the class of the component that shows the failure
  };
  const std::vector<Case> cases{
      {"Superseded", "version v1 superseded", "workbench-version-row"},
      {"Approved", "proposal p1 ", "skill-proposal-row"},
      {"Create exact binding", "bind ", "skill-ledger-section"},
      {"Enable", "enabled b1 true", "skill-binding-list"},
  };
  for (const auto& c : cases) {
    // Both runs start from a new mount: first the success, then the failure.
    for (const bool fail : {false, true}) {
      service.failing.clear();
      mount("s1");
      // Drops the calls of the first load, so that log[0] is the action itself and loads() counts
      // only what follows it.
      service.log.clear();
      // Set after the load: some keys also begin the names of reads.
      if (fail) service.failing = {c.sent.substr(0, c.sent.find(' '))};
      // Takes the first button with this name, so the expected call names the first version, v1.
      const auto* button = app->by_role("button", c.button);
      ASSERT_NE(button, nullptr) << c.button;
      app->click(button);
      app->settle();
      ASSERT_FALSE(service.log.empty()) << c.button;
      // Compares only the beginning, so the table can leave out the details of a longer call.
      EXPECT_TRUE(service.log[0].starts_with(c.sent)) << service.log[0];
      EXPECT_EQ(loads(), fail ? 0u : 1u) << c.button;
      const auto failures = find_all_by_role(body(), "alert");
      EXPECT_EQ(failures.size(), fail ? 1u : 0u) << c.button;
      if (fail && !failures.empty()) {
        EXPECT_EQ(failures[0]->text_content(), error_text(testing::refusal(*service.failing.begin())));
        // Climbs from the alert to its parents until one has the expected class. Reaching the top
        // gives null and means the failure was shown outside the component that acted.
        const DomNode* up = failures[0];
        while (up && !up->has_class(c.region)) up = up->parent;
        EXPECT_NE(up, nullptr) << c.button;
      }
    }
  }
}

TEST_F(DetailPageTest, RevocationAsksFirstAndLeavesForTheCatalogue) {
  mount("s1");
  // Looks the zone up anew at each use, because the presses change what it contains.
  const auto zone = [&] { return within(by_class("skill-danger-zone").at(0)); };
  app->click(zone().by_role("button", "Revoke Skill"));
  EXPECT_NE(app->by_text("Revocation is permanent for new Tasks. Existing exact evidence remains "
                         "auditable. Confirm this action."),
            nullptr);
  app->click(zone().by_role("button", "Cancel"));
  EXPECT_EQ(zone().by_role("button", "Confirm revocation"), nullptr);
  // Opening the confirmation and cancelling it must send nothing.
  EXPECT_EQ(calls("revoke s1"), 0u);

  service.failing = {"revoke"};
  // Holds the revocation, so that the disabled button and the second press fall into the time
  // before the answer.
  service.hold = true;
  app->click(zone().by_role("button", "Revoke Skill"));
  app->click(zone().by_role("button", "Confirm revocation"));
  EXPECT_TRUE(zone().by_role("button", "Confirm revocation")->has_attr("disabled"));
  app->click(zone().by_role("button", "Confirm revocation"));
  service.release();
  app->settle();
  // The press on the disabled button added no second call.
  EXPECT_EQ(calls("revoke s1"), 1u);
  // This failure is looked up by the notice's class, unlike those of the ledgers, which are found
  // by the alert role.
  const auto notices = by_class("workbench-notice");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]->text_content(), error_text(testing::refusal("revoke")));
  // The confirmation stays open after a refusal, so the next attempt below needs a single press.
  EXPECT_NE(zone().by_role("button", "Confirm revocation"), nullptr);
  EXPECT_EQ(router.path().peek(), "/chat/app/skills/s1");

  service.failing.clear();
  service.hold = false;
  app->click(zone().by_role("button", "Confirm revocation"));
  app->settle();
  // Only a successful revocation leaves the Skill's page; after the refusal the path was
  // unchanged.
  EXPECT_EQ(router.path().peek(), "/chat/app/skills");
}

}  // namespace skill_detail_page_test
}  // namespace tarno::ui::chat
