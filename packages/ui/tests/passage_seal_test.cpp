// The Passage page's human verification section, its Seal panel with the
// four tabs, and the proposal of a sealed Passage as a Skill, in the
// in-memory document.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "custody_fixtures.hpp"
#include "passage_seal_fakes.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/dialog_focus.hpp"
#include "ui/chat/passage_page/skill_proposal.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {
namespace passage_seal_test {

using namespace tarno::reactive;
using Json = nlohmann::json;
using testing::SealPage;

// The requester and the owner are free JSON, so a test can give them an id of the wrong type or
// none. Without an owner the field stays unset, which is not the same as an owner lacking an id.
api::PassageView passage(std::string state, Json requester = {{"id", "u-req"}},
                         std::optional<Json> owner = std::nullopt) {
  api::PassageView p;
  p.id = "psg-1";
  p.state = std::move(state);
  p.requester = tarno::json::Value(std::move(requester));
  if (owner) p.station_owner = tarno::json::Value(std::move(*owner));
  return p;
}

// Takes any JSON, even an array, because the panel has to cope with a seal that is not an object.
api::SealView seal_of(Json value) {
  return api::SealView{tarno::json::Value(std::move(value))};
}

std::vector<const DomNode*> by_class(TestApp& app, std::string_view name) {
  return find_all_by_class(app.dom().body(), name);
}

// Counts exact matches among the scripts run so far. The list grows over the life of the app, so a
// second opening of a dialog raises the count to 2.
std::size_t scripts_with(TestApp& app, std::string_view text) {
  std::size_t n = 0;
  for (const auto& s : app.dom().scripts()) n += s.script == text;
  return n;
}

// The page is declared before the app and so outlives it, which the host's pointer to the page
// requires.
struct SectionsTest : ::testing::Test {
  SealPage page;
  std::unique_ptr<TestApp> app;

  // Replaces the app, which is how edits to the page's fields take effect. The cells are made
  // anew, so the first tab is selected again and values set through old cells are gone.
  void mount() {
    app = std::make_unique<TestApp>(component(testing::seal_host, testing::SealHostProps{&page}));
  }
  // Null when the section is not drawn, as is the case without a review to record.
  const DomNode* verification() {
    const auto found = by_class(*app, "passage-human-verification");
    return found.empty() ? nullptr : found[0];
  }
  const DomNode* summary() { return app->by_label("Verification summary"); }
  const DomNode* tab(int i) { return app->by_id("passage-seal-tab-" + std::to_string(i)); }
  const DomNode* tab_panel() { return app->by_role("tabpanel"); }
  // Collects each dd in the whole document, so it gives the Seal's facts only while nothing else
  // on the page draws one.
  std::vector<std::string> stats() {
    std::vector<std::string> out;
    for (const auto* dd : find_all_by_tag(app->dom().body(), "dd"))
      out.push_back(dd->text_content());
    return out;
  }
};

// --- Human verification ---

TEST_F(SectionsTest, NoReviewRequirementDrawsNothing) {
  // The reviewer "user" and the default viewer would otherwise allow the form, so the one edit
  // made to each copy is the reason that nothing is drawn.
  Json no_human = testing::review_contract("user");
  no_human["body"]["verification"] = Json::array({{{"id", "a"}, {"method", "automated"}}});
  Json hash_not_text = testing::review_contract("user");
  hash_not_text["contract_hash"] = 7;
  Json verification_not_list = testing::review_contract("user");
  // An object whose own method is "human_review": it resembles a criterion but is not a list of
  // them.
  verification_not_list["body"]["verification"] = {{"method", "human_review"}};
  struct Case {
    const char* name;
    std::string state;
    std::optional<Json> contract;
  };
  for (const auto& c : {Case{"no human_review entry", "verifying", no_human},
                        Case{"contract_hash not a string", "verifying", hash_not_text},
                        Case{"verification not an array", "verifying", verification_not_list},
                        Case{"no contract", "verifying", std::nullopt},
                        Case{"not verifying", "running", testing::review_contract("user")}}) {
    page.passage = passage(c.state);
    // The page is shared by all rows, so the contract of the previous row has to be removed before
    // a row that has none.
    page.contract.reset();
    if (c.contract) page.contract = testing::seal_contract_view(*c.contract);
    mount();
    EXPECT_EQ(verification(), nullptr) << c.name;
  }
}

TEST_F(SectionsTest, TheReviewerRuleDecidesWhoMayRecord) {
  const char* requester_wait = "Waiting for the requester to record this required review.";
  const char* owner_wait = "Waiting for the Station owner to record this required review.";
  struct Case {
    const char* name;
    std::optional<std::string> reviewer;
    Json requester;
    std::optional<Json> owner;
    std::string viewer;
    const char* label;
    const char* waiting;  // nullptr: the form is shown
  };
  const Json req = {{"id", "u-req"}};
  const Json own = {{"id", "u-own"}};
  // A missing reviewer or "user" means the requester, "station" the Station owner. Other text is
  // labelled as a requester review, yet even the requester has to wait. Ids must be text and equal
  // to the viewer's: an id of 5 matches nobody, nor does an absent owner.
  for (const auto& c : {
           Case{"absent, requester", std::nullopt, req, own, "u-req", "Requester review", nullptr},
           Case{"absent, someone else", std::nullopt, req, own, "u-own", "Requester review",
                requester_wait},
           Case{"user, requester id not text",
                "user",
                {{"id", 5}},
                own,
                "u-req",
                "Requester review",
                requester_wait},
           Case{"station, owner", "station", req, own, "u-own", "Station owner review", nullptr},
           Case{"station, requester", "station", req, own, "u-req", "Station owner review",
                owner_wait},
           Case{"station without owner", "station", req, std::nullopt, "u-req",
                "Station owner review", owner_wait},
           Case{"station owner without id", "station", req, Json{{"name", "x"}}, "u-own",
                "Station owner review", owner_wait},
           Case{"other text, requester", "team", req, own, "u-req", "Requester review",
                requester_wait},
       }) {
    page.passage = passage("verifying", c.requester, c.owner);
    page.contract = testing::seal_contract_view(testing::review_contract(c.reviewer));
    page.viewer = c.viewer;
    mount();
    const auto* section = verification();
    ASSERT_NE(section, nullptr) << c.name;
    EXPECT_EQ(within(section).by_text("Check the report")->tag, "p") << c.name;
    const auto chips = find_all_by_class(*section, "workbench-state");
    // One chip for two criteria: the automated one is not listed in this section.
    ASSERT_EQ(chips.size(), 1u) << c.name;
    EXPECT_EQ(chips[0]->attr("class"), "workbench-state awaiting");
    EXPECT_EQ(chips[0]->text_content(), c.label) << c.name;
    // The form and the waiting line exclude each other, so both parts of the form are checked
    // against the same condition.
    EXPECT_EQ(summary() != nullptr, c.waiting == nullptr) << c.name;
    EXPECT_EQ(app->by_role("button", "Confirm outcome") != nullptr, c.waiting == nullptr) << c.name;
    if (c.waiting) {
      EXPECT_NE(within(section).by_text(c.waiting), nullptr) << c.name;
    }
  }
}

TEST_F(SectionsTest, TheFormFeedsTheSummaryAndSubmitsBothOutcomes) {
  page.passage = passage("verifying");
  page.contract = testing::seal_contract_view(testing::review_contract(std::nullopt));
  mount();
  const auto* field = summary();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->tag, "textarea");
  EXPECT_EQ(field->attr("name"), "verification_summary");
  EXPECT_EQ(field->attr("maxlength"), "2048");
  EXPECT_EQ(field->attr("autocomplete"), "off");
  EXPECT_EQ(field->attr("placeholder"), "Describe what you checked and the evidence you observed");
  app->type(field, "  Read the report ");
  // The cell keeps the text as typed, spaces included; the field does no trimming.
  EXPECT_EQ(page.cells.verification_summary.peek(), "  Read the report ");
  app->click(app->by_role("button", "Mark as failed"));
  app->click(app->by_role("button", "Confirm outcome"));
  // The buttons pass the contract hash, the criterion id and the outcome. The summary is not among
  // the arguments, so the page has to take it from its cell.
  EXPECT_EQ(page.actions, (std::vector<std::string>{"verify contract-hash-1 crit-1 failed",
                                                    "verify contract-hash-1 crit-1 passed"}));
  EXPECT_EQ(app->by_role("alert"), nullptr);
  // Set by hand because the host's callback merely logs. The section's part is to show whatever
  // text this cell holds.
  page.cells.verification_error.set("Add a verification summary before recording your decision.");
  app->settle();
  const auto* alert = app->by_role("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->attr("class"), "workbench-notice error");
  EXPECT_EQ(alert->text_content(), "Add a verification summary before recording your decision.");
}

TEST_F(SectionsTest, WhileRecordingEverythingIsDisabledAndOnlyConfirmChangesItsLabel) {
  page.passage = passage("verifying");
  page.contract = testing::seal_contract_view(testing::review_contract("user"));
  mount();
  // The busy flag belongs to the page too, so the test sets it without sending anything.
  page.cells.verification_busy.set(true);
  app->settle();
  EXPECT_TRUE(summary()->has_attr("disabled"));
  const auto* failed = app->by_role("button", "Mark as failed");
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->has_attr("disabled"));
  // The button is found by its label, and this label is replaced while recording; the same control
  // is looked up below under the new one.
  EXPECT_EQ(app->by_role("button", "Confirm outcome"), nullptr);
  const auto* recording = app->by_role("button", "Recording…");
  ASSERT_NE(recording, nullptr);
  EXPECT_TRUE(recording->has_attr("disabled"));
  EXPECT_EQ(recording->attr("class"), "btn-c pri");
}

// --- Seal panel ---

TEST_F(SectionsTest, TheSealPanelNeedsASeal) {
  page.passage = passage("sealed");
  mount();
  EXPECT_TRUE(by_class(*app, "passage-seal-panel").empty());
  // An empty object is enough for the panel, with each missing fact falling back to a default.
  page.seal = seal_of(Json::object());
  mount();
  ASSERT_EQ(by_class(*app, "passage-seal-panel").size(), 1u);
  EXPECT_EQ(by_class(*app, "passage-datum")[0]->text_content(), "Passage · Sealed");
  EXPECT_EQ(app->by_role("tablist", "Seal")->attr("class"), "passage-seal-tabs");
  EXPECT_EQ(app->by_text("Actions recorded")->attr("class"), "workbench-state good");
  EXPECT_EQ(by_class(*app, "passage-seal-lock")[0]->attr("aria-hidden"), "true");
}

TEST_F(SectionsTest, SealFactsComeFromTheManifestOrTheSealItself) {
  const Json entry = {{"criterion_id", "c1"}, {"outcome", "passed"}};
  struct Case {
    const char* name;
    Json seal;
    std::vector<std::string> stats;  // Events, Expected changes, Verify
  };
  // A "manifest" member, once present, is the only source, even when it is null: the outer
  // change_count of 4 then reads as 0. In the first row the three inner hashes count and the outer
  // "x" does not. "verification" goes before "verification_evidence" in the same way, so a null
  // there gives 0 although evidence exists. Negative and fractional counts become 0.
  for (const auto& c : {
           Case{"manifest",
                {{"manifest",
                  {{"action_hashes", {"a", "b", "c"}},
                   {"change_count", 5},
                   {"verification", {entry, entry}}}},
                 {"action_hashes", {"x"}}},
                {"3", "5", "2"}},
           Case{"no manifest",
                {{"action_hashes", {"a"}}, {"change_count", 2}, {"verification_evidence", {entry}}},
                {"1", "2", "1"}},
           Case{"verification null hides the evidence list",
                {{"manifest", {{"verification", nullptr}, {"verification_evidence", {entry}}}}},
                {"0", "0", "0"}},
           Case{"negative count", {{"change_count", -3}}, {"0", "0", "0"}},
           Case{"fractional count", {{"change_count", 2.5}}, {"0", "0", "0"}},
           Case{"manifest of another type",
                {{"manifest", nullptr}, {"change_count", 4}},
                {"0", "0", "0"}},
           Case{"not an object", Json::array({1, 2}), {"0", "0", "0"}},
       }) {
    page.passage = passage("sealed");
    page.seal = seal_of(c.seal);
    mount();
    EXPECT_EQ(stats(), c.stats) << c.name;
    // The order of the labels is checked as well, since stats() returns bare numbers that mean
    // something only by position.
    const auto terms = find_all_by_tag(app->dom().body(), "dt");
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0]->text_content(), "Events");
    EXPECT_EQ(terms[1]->text_content(), "Expected changes");
    EXPECT_EQ(terms[2]->text_content(), "Verify");
  }
}

TEST_F(SectionsTest, VerificationNullShowsThatNothingRanEvenWithEvidence) {
  page.passage = passage("sealed");
  page.seal = seal_of(
      {{"manifest",
        {{"verification", nullptr}, {"verification_evidence", {{{"criterion_id", "c1"}}}}}}});
  mount();
  // A new mount starts on tab 0, so the verification tab has to be opened first.
  app->click(tab(2));
  // The tab follows the same rule as the count above: a null "verification" is an answer in
  // itself, and the evidence beside it is not used instead.
  EXPECT_NE(within(tab_panel()).by_text("Required verification has not run"), nullptr);
  EXPECT_TRUE(by_class(*app, "passage-seal-verification-list").empty());
}

TEST_F(SectionsTest, VerificationRowsShowShortEvidenceAndTheirDefaults) {
  const std::string hash(64, 'a');
  page.passage = passage("sealed");
  // No manifest here, so the list is read from the seal itself.
  page.seal = seal_of({{"verification",
                        {{{"criterion_id", "tests"},
                          {"summary", "All tests pass"},
                          {"outcome", "passed"},
                          {"evidence_hash", hash}},
                         {{"evidence_hash", 12}}}}});
  mount();
  app->click(tab(2));
  const auto rows = find_all_by_tag(*by_class(*app, "passage-seal-verification-list")[0], "li");
  ASSERT_EQ(rows.size(), 2u);
  // Twelve of the 64 characters are shown; the full hash stays available in the title checked
  // below.
  const auto* code = within(rows[0]).by_text("aaaaaaaaaaaa");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->tag, "code");
  EXPECT_EQ(code->attr("title"), hash);
  EXPECT_EQ(within(rows[0]).by_text("All tests pass")->tag, "strong");
  EXPECT_EQ(within(rows[0]).by_text("tests")->tag, "small");
  // A passed outcome gives the "good" chip. The second row has no outcome and gets the "quiet"
  // one, so an unknown result does not look like a pass.
  EXPECT_EQ(find_all_by_class(*rows[0], "workbench-state")[0]->attr("class"),
            "workbench-state good");
  EXPECT_EQ(find_all_by_class(*rows[0], "workbench-state")[0]->text_content(), "Passed");
  // No usable member: the criterion stands in for the summary; no code.
  EXPECT_TRUE(find_all_by_tag(*rows[1], "code").empty());
  // The missing criterion id becomes "verification", and the missing summary then takes that same
  // word, hence two matches. The evidence hash 12 is a number, not text, and therefore draws no
  // code element.
  const auto texts = within(rows[1]).all_by_text("verification");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->tag, "strong");
  EXPECT_EQ(texts[1]->tag, "small");
  const auto* chip = find_all_by_class(*rows[1], "workbench-state")[0];
  EXPECT_EQ(chip->attr("class"), "workbench-state quiet");
  EXPECT_EQ(chip->text_content(), "Recorded");
}

TEST_F(SectionsTest, TabsAreMarkedAndClicksSelectThem) {
  page.passage = passage("sealed");
  page.seal = seal_of(Json::object());
  mount();
  const std::vector<std::string> labels{"Intended outcome", "Expected changes", "Verify", "Seal"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tab(i)->text_content(), labels[i]);
    EXPECT_EQ(tab(i)->attr("role"), "tab");
    EXPECT_EQ(tab(i)->attr("aria-controls"), "passage-seal-panel-" + std::to_string(i));
  }
  app->click(tab(2));
  // The selection lives in the page's cell as the index of the tab, and the ids of tab and panel
  // are built from that index.
  EXPECT_EQ(page.cells.seal_tab.peek(), 2);
  for (int i = 0; i < 4; ++i) {
    // An unselected tab has no class attribute at all, which is not the same as an empty one.
    EXPECT_EQ(tab(i)->attr("class"), i == 2 ? std::optional<std::string>("active") : std::nullopt);
    // Only the selected tab can be reached with the Tab key; the arrow keys move between the
    // others.
    EXPECT_EQ(tab(i)->attr("tabindex"), i == 2 ? "0" : "-1");
    EXPECT_EQ(tab(i)->attr("aria-selected"), i == 2 ? "true" : "false");
  }
  // The panel's id is the one named by the selected tab's aria-controls, and the panel points back
  // to that tab as its label. Both must change together.
  EXPECT_EQ(tab_panel()->attr("id"), "passage-seal-panel-2");
  EXPECT_EQ(tab_panel()->attr("aria-labelledby"), "passage-seal-tab-2");
}

TEST_F(SectionsTest, TabKeysWrapMoveTheFocusAndLeaveOtherKeysAlone) {
  page.passage = passage("sealed");
  page.seal = seal_of(Json::object());
  mount();
  const auto* list = app->by_role("tablist");
  struct Case {
    std::uint8_t from;
    const char* key;
    std::optional<int> to;  // none: left alone
  };
  // The arrows wrap around: left from 0 gives 3 and right from 3 gives 0. Home and End go to the
  // ends from anywhere. Tab and Enter are in the table to show that they are not taken over.
  for (const auto& c : {Case{0, "ArrowLeft", 3}, Case{3, "ArrowRight", 0}, Case{1, "ArrowRight", 2},
                        Case{2, "ArrowLeft", 1}, Case{1, "End", 3}, Case{2, "Home", 0},
                        Case{1, "Tab", std::nullopt}, Case{1, "Enter", std::nullopt}}) {
    page.cells.seal_tab.set(c.from);
    app->settle();
    // Scripts pile up across the rows, so each row compares with the number before its own key
    // press.
    const std::size_t scripts = app->dom().scripts().size();
    const auto fired = app->keydown(list, c.key);
    // The default is suppressed just for the keys that are handled. Doing so for Tab would keep
    // keyboard users from leaving the tab list.
    EXPECT_EQ(fired.default_prevented, c.to.has_value()) << c.key;
    EXPECT_EQ(int{page.cells.seal_tab.peek()}, c.to.value_or(c.from)) << c.key;
    if (c.to) {
      ASSERT_EQ(app->dom().scripts().size(), scripts + 1) << c.key;
      // Selecting a tab does not move the browser's focus, so a script does it. The focused tab
      // has to be the new one, as the old one has just left the tab order.
      EXPECT_EQ(app->dom().scripts().back().script, "document.getElementById('passage-seal-tab-" +
                                                        std::to_string(*c.to) + "')?.focus();");
      EXPECT_EQ(tab_panel()->attr("id"), "passage-seal-panel-" + std::to_string(*c.to));
    } else {
      EXPECT_EQ(app->dom().scripts().size(), scripts) << c.key;
    }
  }
}

TEST_F(SectionsTest, TheOutcomeTabReadsTheContractAndHoldsTheProposal) {
  struct Case {
    const char* name;
    std::optional<Json> contract;
    const char* shown;
  };
  // An empty outcome is still text and is shown as it is. The number below is not text and gives
  // way to the general definition, as does a missing contract.
  Json empty_outcome = testing::review_contract("user");
  empty_outcome["body"]["intended_outcome"] = "";
  Json numeric_outcome = testing::review_contract("user");
  numeric_outcome["body"]["intended_outcome"] = 3;
  const char* definition =
      "A verifiable record of the contract, actions, approvals, changes, and checks.";
  for (const auto& c : {Case{"text", testing::review_contract("user"), "Summarise the logs"},
                        Case{"empty text stays empty", empty_outcome, ""},
                        Case{"not text", numeric_outcome, definition},
                        Case{"no contract", std::nullopt, definition}}) {
    page.passage = passage("sealed");
    page.contract.reset();
    if (c.contract) page.contract = testing::seal_contract_view(*c.contract);
    page.seal = seal_of(Json::object());
    mount();
    const auto outcome = by_class(*app, "passage-seal-outcome");
    ASSERT_EQ(outcome.size(), 1u) << c.name;
    // The first tab is open after each mount, so the outcome can be read without a click.
    EXPECT_EQ(outcome[0]->text_content(), c.shown) << c.name;
    // The proposal sits in the tab's actions (here with no Skills: the link).
    EXPECT_NE(within(by_class(*app, "passage-seal-actions")[0]).by_text("New Skill"), nullptr);
  }
}

TEST_F(SectionsTest, TheChangesTabShowsTheJournalWithoutRecovery) {
  page.passage = passage("sealed");
  page.seal = seal_of(Json::object());
  mount();
  app->click(tab(1));
  EXPECT_NE(within(tab_panel()).by_text("No Station actions recorded"), nullptr);

  // A journal entry in the "applied" state, with just the members this test needs.
  Json entry = {{"record",
                 {{"sequence", 1},
                  {"input", {{"id", "change-1"}, {"details", {{"operation", "write_file"}}}}}}},
                {"recovery", {{"state", "applied"}}},
                {"entry_hash", std::string(64, 'e')}};
  page.changes = {api::ChangeJournalEntryView{tarno::json::Value(entry)}};
  mount();
  // The mount above made new cells with tab 0 selected, so the changes tab has to be chosen again.
  page.cells.seal_tab.set(1);
  app->settle();
  EXPECT_EQ(within(tab_panel()).by_text("No Station actions recorded"), nullptr);
  // The journal explains why recovery is not possible here, and the two checks below make sure
  // that neither the button nor the checkbox is drawn with it.
  EXPECT_NE(within(tab_panel()).by_text("Pause the Passage before requesting recovery."), nullptr);
  EXPECT_EQ(app->by_role("button", "Request recovery review"), nullptr);
  EXPECT_EQ(app->by_role("checkbox", "Select for recovery"), nullptr);
}

TEST_F(SectionsTest, TheSealTabPrintsTheSealAndExports) {
  page.passage = passage("sealed");
  // The members are given as b, a and printed as a, b: the JSON type keeps its keys sorted, so the
  // printed Seal does not depend on the order in which it was built.
  page.seal = seal_of({{"b", 1}, {"a", {true}}});
  mount();
  app->click(tab(3));
  const auto* pre = find_all_by_tag(*tab_panel(), "pre")[0];
  EXPECT_EQ(pre->text_content(), "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}");
  const auto* details = find_all_by_tag(*tab_panel(), "details")[0];
  EXPECT_TRUE(details->has_attr("open"));
  EXPECT_NE(within(details).by_text("Technical details"), nullptr);
  app->click(app->by_role("button", "Export portable Seal"));
  EXPECT_EQ(page.actions, std::vector<std::string>{"export"});

  // Export state is again the page's business. The label changes with it, so the button must be
  // looked up under the other text.
  page.cells.seal_export_busy.set(true);
  app->settle();
  EXPECT_EQ(app->by_role("button", "Export portable Seal"), nullptr);
  EXPECT_TRUE(app->by_role("button", "Preparing Seal…")->has_attr("disabled"));

  page.cells.seal_export_busy.set(false);
  // The cell holds the cause alone; the panel puts its own sentence in front of it.
  page.cells.seal_export_error.set("refused: export");
  app->settle();
  const auto* alert = app->by_role("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->tag, "p");
  EXPECT_EQ(alert->attr("class"), "workbench-form-error");
  EXPECT_EQ(alert->text_content(), "The portable Seal could not be exported. refused: export");
}

TEST_F(SectionsTest, AnOutOfRangeTabShowsTheSealTab) {
  page.passage = passage("sealed");
  page.seal = seal_of(Json::object());
  mount();
  // Nothing limits the value of the cell. The ids repeat the number 9 as it is, while the content
  // falls through to that of the last tab.
  page.cells.seal_tab.set(9);
  app->settle();
  EXPECT_EQ(tab_panel()->attr("id"), "passage-seal-panel-9");
  EXPECT_NE(app->by_role("button", "Export portable Seal"), nullptr);
}

TEST_F(SectionsTest, CustodyEvidenceIsTheCommittedHandoff) {
  page.passage = passage("sealed");
  page.seal = seal_of(Json::object());
  auto committed = testing::handoff("h2", "committed");
  // The distinctive beginning is exactly twelve characters long, "commit-of-h2", so the shortened
  // hash on the page shows which handoff was used.
  committed.commit_hash = "commit-of-h2-" + std::string(40, '1');
  // The cancelled handoff comes first, so taking simply the first of the list would fail here.
  page.handoffs = {testing::handoff("h1", "cancelled"), committed};
  mount();
  const auto evidence = by_class(*app, "custody-seal-evidence");
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_NE(within(evidence[0]).by_text("commit-of-h2"), nullptr);

  // An offer that was not committed proves no transfer, so no evidence is drawn for it.
  page.handoffs = {testing::handoff("h1", "offered")};
  mount();
  EXPECT_TRUE(by_class(*app, "custody-seal-evidence").empty());
}

// --- Skill proposal ---

struct ProposalHostProps {
  testing::FakeProposalService* service;
  bool operator==(const ProposalHostProps&) const = default;
};

// The passage id is fixed to psg-1; it returns in the trigger's element id and in the idempotency
// key.
Node proposal_host(Scope& cx, const ProposalHostProps& p) {
  provide_context(cx, p.service->calls());
  return PassageSkillProposalAction("psg-1");
}

// The viewer u1 is an admin. The three Skills cover the cases that matter: a private one of their
// own, somebody else's private one, and one of the organization owned by somebody else.
struct ProposalTest : ::testing::Test {
  testing::FakeProposalService service;
  std::unique_ptr<TestApp> app;

  ProposalTest() {
    service.account.user_id = "u1";
    service.account.role = "admin";
    service.skills = {testing::target_skill("mine", "private", "u1"),
                      testing::target_skill("theirs", "private", "u2"),
                      testing::target_skill("shared", "organization", "u2")};
    // The answer names the Skill "shared" even where the test proposes to "mine", so a link built
    // from the answer can be told from one built from the choice.
    service.created = {"prop-1", "shared", "ver-1", "sha256:" + std::string(64, 'b'), "in_review"};
  }
  // Makes a new app but keeps the service, whose log goes on growing over several mounts.
  void mount() {
    app = std::make_unique<TestApp>(component(proposal_host, ProposalHostProps{&service}));
  }
  const DomNode* trigger() { return app->by_id("passage-skill-proposal-psg-1"); }
  const DomNode* dialog() { return app->by_role("dialog"); }
  const DomNode* target() { return app->by_role("combobox", "Target Skill"); }
  const DomNode* version() { return app->by_label("Candidate version"); }
  // Needs an open dialog. After a successful proposal the dialog is still there without its form,
  // and this then returns null.
  const DomNode* submit() { return within(dialog()).by_role("button", "Propose as Skill"); }
  // Looked up in the row of actions because the backdrop is labelled "Cancel" too.
  const DomNode* cancel() {
    return within(by_class(*app, "workbench-dialog-actions")[0]).by_role("button", "Cancel");
  }
  // Focusing the field opens its list, and the options are read from the document after that. The
  // list is left open.
  std::vector<std::string> options() {
    app->focus(target());
    std::vector<std::string> out;
    for (const auto* o : find_all_by_role(app->dom().body(), "option"))
      out.push_back(o->text_content());
    return out;
  }
  // Leaves out the account and skills calls that each mount puts in the same log.
  std::vector<std::string> proposals() {
    std::vector<std::string> out;
    for (const auto& line : service.log)
      if (line.starts_with("propose")) out.push_back(line);
    return out;
  }
};

TEST_F(ProposalTest, OfferedSkillsFollowRoleAndScope) {
  struct Case {
    std::string role;
    std::vector<std::string> offered;
  };
  // Own private Skills are offered to everybody, somebody else's to nobody. Skills of the
  // organization are withheld from the role "member", compared exactly: "Member" and " member" are
  // other roles and do see them.
  for (const auto& c :
       {Case{"member", {"Skill mine"}}, Case{"admin", {"Skill mine", "Skill shared"}},
        Case{"Member", {"Skill mine", "Skill shared"}},
        Case{" member", {"Skill mine", "Skill shared"}}}) {
    // Has to precede the mount, which loads the account.
    service.account.role = c.role;
    mount();
    app->click(trigger());
    EXPECT_EQ(options(), c.offered) << c.role;
  }
}

TEST_F(ProposalTest, NothingOfferedShowsOnlyTheNewSkillLink) {
  service.account.role = "member";
  // For a member neither of these is a possible target, so the link takes the place of the button.
  service.skills = {testing::target_skill("theirs", "private", "u2"),
                    testing::target_skill("shared", "organization", "u2")};
  mount();
  EXPECT_EQ(trigger(), nullptr);
  const auto* link = app->by_role("link", "New Skill");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->attr("href"), "/chat/app/skills");
  EXPECT_EQ(link->attr("class"), "btn-c");
}

TEST_F(ProposalTest, TheAccountLoadsBeforeTheSkillsAndFailuresReplaceTheButton) {
  service.hold = true;
  mount();
  // The Skills are not asked for until the account has been answered, so each of the two calls
  // needs its own release below.
  EXPECT_EQ(service.log, std::vector<std::string>{"account"});
  const auto* status = app->by_role("status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text_content(), "Loading…");
  EXPECT_EQ(status->attr("class"), "workbench-inline-status");
  service.release();
  app->settle();
  EXPECT_EQ(service.log, (std::vector<std::string>{"account", "skills"}));
  service.release();
  app->settle();
  EXPECT_NE(trigger(), nullptr);

  for (const char* failing : {"account", "skills"}) {
    // Answers come at once again, and the log is emptied so that the number of calls can be
    // checked for each failure.
    service.hold = false;
    service.log.clear();
    service.failing = {failing};
    mount();
    EXPECT_EQ(trigger(), nullptr);
    const auto* alert = app->by_role("alert");
    ASSERT_NE(alert, nullptr) << failing;
    EXPECT_EQ(alert->attr("class"), "workbench-form-error");
    EXPECT_EQ(alert->text_content(), std::string("refused: ") + failing);
    // A failed account never asks for the Skills.
    EXPECT_EQ(service.log.size(), std::string(failing) == "account" ? 1u : 2u);
  }
}

TEST_F(ProposalTest, OpeningPreselectsTheFirstSkillAndKeepsALaterChoice) {
  mount();
  EXPECT_EQ(dialog(), nullptr);
  app->click(trigger());
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->attr("aria-modal"), "true");
  EXPECT_EQ(dialog()->attr("aria-labelledby"), "passage-skill-proposal-title");
  // The first offered Skill is chosen without any action by the user, so a target is set as soon
  // as the dialog opens.
  EXPECT_EQ(target()->value(), "Skill mine");
  app->focus(target());
  // An option is taken on mousedown, not on click.
  app->mousedown(app->by_role("option", "Skill shared"));
  EXPECT_EQ(target()->value(), "Skill shared");
  app->type(version(), "2.0.0");
  app->click(cancel());
  EXPECT_EQ(dialog(), nullptr);
  app->click(trigger());
  // The choice and the version are kept while the dialog is closed. The preselection must not
  // overwrite a choice that has already been made.
  EXPECT_EQ(target()->value(), "Skill shared");
  EXPECT_EQ(version()->value(), "2.0.0");
}

TEST_F(ProposalTest, TwoQuickSubmitsSendOneRequestWithTheIdsAndTrimmedVersion) {
  mount();
  app->click(trigger());
  app->type(version(), " 1.2.0 ");
  // Set after the mount, so that the loading calls go through and the proposal alone is held.
  service.hold = true;
  const auto* form = dialog();
  // The default has to be prevented, or the browser would submit the form itself and leave the
  // page.
  EXPECT_TRUE(app->submit(form).default_prevented);
  // Submitted again before the first answer. The event goes to the form directly, so the disabled
  // button does not stop it and the busy check has to.
  app->submit(form);
  // The typed " 1.2.0 " is trimmed both for the version and for the key. The key joins the
  // passage, the Skill and the version, so it changes when one of them does and repeats otherwise.
  EXPECT_EQ(proposals(),
            std::vector<std::string>{
                R"(propose psg-1 {"target_skill_id":"mine","semantic_version":"1.2.0",)"
                R"("idempotency_key":"passage-skill-proposal:psg-1:mine:1.2.0"})"});
  // While busy: the choice, the version, Cancel and submit are disabled.
  EXPECT_TRUE(target()->has_attr("disabled"));
  EXPECT_TRUE(version()->has_attr("disabled"));
  EXPECT_TRUE(cancel()->has_attr("disabled"));
  EXPECT_TRUE(submit()->has_attr("disabled"));
  service.release();
  app->settle();

  const auto* notice = app->by_role("status");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->attr("class"), "workbench-notice");
  EXPECT_NE(within(notice).by_text("Skill proposal created"), nullptr);
  // Cut to twelve characters including the prefix: "sha256:" takes seven and leaves five of the
  // hash.
  const auto* code = within(notice).by_text("sha256:bbbbb");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->attr("title"), "sha256:" + std::string(64, 'b'));
  const auto* link = within(notice).by_role("link", "Open Skill");
  ASSERT_NE(link, nullptr);
  // Leads to the Skill named in the answer, "shared", and not to the chosen target "mine".
  EXPECT_EQ(link->attr("href"), "/chat/app/skills/shared");
  // The form gives way to the notice, so the same proposal cannot be sent again from this dialog.
  EXPECT_EQ(submit(), nullptr);
  EXPECT_EQ(version(), nullptr);

  // The next opening shows the form again, with the same target and version.
  app->click(cancel());
  app->click(trigger());
  EXPECT_EQ(app->by_role("status"), nullptr);
  EXPECT_EQ(target()->value(), "Skill mine");
  // The field still holds the spaces; trimming applies to what is sent and not to what was typed.
  EXPECT_EQ(version()->value(), " 1.2.0 ");
}

TEST_F(ProposalTest, AFailedProposalKeepsTheInputsAndRepeatsTheKey) {
  service.failing = {"propose"};
  mount();
  app->click(trigger());
  app->type(version(), "1.2.0");
  app->click(submit());
  const auto* alert = app->by_role("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->attr("class"), "workbench-form-error");
  EXPECT_EQ(alert->text_content(), "refused: propose");
  EXPECT_EQ(version()->value(), "1.2.0");
  service.failing.clear();
  // Nothing is typed in between, so this send has to work from the inputs that survived the
  // failure.
  app->click(submit());
  const auto sent = proposals();
  ASSERT_EQ(sent.size(), 2u);
  // The log lines contain the whole input, so equality covers the key as well as the Skill and the
  // version.
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(app->by_role("alert"), nullptr);
}

TEST_F(ProposalTest, TheVersionFieldCarriesThePatternAndTheGuardRefusesBlanks) {
  mount();
  app->click(trigger());
  const auto* field = version();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->attr("name"), "passage_skill_version");
  EXPECT_EQ(field->attr("maxlength"), "64");
  EXPECT_EQ(field->attr("autocomplete"), "off");
  const auto pattern = field->attr("pattern");
  ASSERT_TRUE(pattern.has_value());
  // The browser matches the whole value against the pattern.
  const std::regex whole("^(?:" + *pattern + ")$");
  // Three numbers with an optional pre-release or build part are accepted. A leading "v", a
  // missing third number, a dangling hyphen and a leading space are not.
  for (const char* good : {"1.2.0", "1.2.0-rc.1", "1.2.0+build.5", "10.20.30"})
    EXPECT_TRUE(std::regex_match(good, whole)) << good;
  for (const char* bad : {"1.2", "v1.2.0", "1.2.0-", " 1.2.0"})
    EXPECT_FALSE(std::regex_match(bad, whole)) << bad;

  EXPECT_TRUE(submit()->has_attr("disabled"));
  // White space counts as empty after trimming, so the button stays disabled although the field
  // has a value.
  app->type(version(), " \t ");
  EXPECT_TRUE(submit()->has_attr("disabled"));
  // Goes past the disabled button straight to the form's handler, which must refuse a blank
  // version by itself.
  app->submit(dialog());
  EXPECT_TRUE(proposals().empty());
  app->type(version(), "1.0.0");
  EXPECT_FALSE(submit()->has_attr("disabled"));
}

TEST_F(ProposalTest, EscapeWhileBusyClosesAndTheAnswerStillArrives) {
  mount();
  // The loading is over by now, so the hold and the refusal below concern just the proposal.
  service.hold = true;
  service.failing = {"propose"};
  app->click(trigger());
  // Opening runs the script that keeps the focus inside the dialog, once per opening. Closing runs
  // the other one, which gives the focus back.
  EXPECT_EQ(scripts_with(*app, kDialogFocusTrapScript), 1u);
  app->type(version(), "1.2.0");
  app->click(submit());
  // Escape works while the request is under way although the Cancel button is disabled then.
  EXPECT_TRUE(app->keydown(dialog(), "Escape").default_prevented);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(scripts_with(*app, kDialogReturnFocusScript), 1u);
  // The answer arrives with no dialog on the page. The error and the busy flag are kept outside
  // the dialog, which is why the next opening can show them.
  service.release();
  app->settle();
  // The next opening shows the failure, and the request is no longer busy.
  app->click(trigger());
  EXPECT_EQ(scripts_with(*app, kDialogFocusTrapScript), 2u);
  ASSERT_NE(app->by_role("alert"), nullptr);
  EXPECT_EQ(app->by_role("alert")->text_content(), "refused: propose");
  EXPECT_FALSE(submit()->has_attr("disabled"));

  // The backdrop closes too and clears the error.
  const auto backdrops = by_class(*app, "workbench-dialog-backdrop");
  ASSERT_EQ(backdrops.size(), 1u);
  EXPECT_EQ(backdrops[0]->attr("aria-label"), "Cancel");
  // This time the error is already there when the dialog closes, so closing removes it. After
  // Escape it arrived later and was still to be seen.
  app->click(backdrops[0]);
  EXPECT_EQ(dialog(), nullptr);
  app->click(trigger());
  EXPECT_EQ(app->by_role("alert"), nullptr);
}

TEST(SealCopy, EveryLanguageHasTheExportAndProposalTexts) {
  for (const auto lang : i18n::all_langs) {
    const auto& copy = i18n::copy_for(lang, workbench_copy::TABLE);
    // Walks the index range from the first to the last of these texts, both included, so a text
    // inserted between them is checked without changing the test. The order of the two ends
    // matters: moving one of them changes what is covered.
    for (std::size_t i = workbench_copy::export_portable_seal; i <= workbench_copy::open_skill; ++i)
      EXPECT_FALSE(copy[i].empty()) << i18n::lang_code(lang) << " " << i;
  }
}

}  // namespace passage_seal_test
}  // namespace tarno::ui::chat
