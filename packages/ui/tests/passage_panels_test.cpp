// The Passage page's contract, plan and schedule panels in the in-memory
// document: what each reads from its record and its fallbacks, the
// languages, and the two-step cancellation of a schedule on fake timers.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "json/value_tree.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/composer/timing_copy.hpp"
#include "ui/chat/passage_page/contract_plan_panels.hpp"
#include "ui/chat/passage_page/schedule_panel.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {
namespace passage_panels_test {

using namespace tarno::reactive;
using i18n::Lang;
using Json = nlohmann::json;

// Malformed text makes the JSON parser throw, so a typo in a test's literal fails that test
// instead of mounting a panel on an empty value.
json::Value value(const std::string& text) {
  return json::Value(Json::parse(text));
}

// The language above the panel, as the page provides it.
struct LangHostProps {
  // Borrowed, not owned: it points at the fixture's signal, which has to outlive the app that
  // holds these props.
  Signal<Lang>* lang;
  Node child;
  // Compares the signal's address, not the language in it. Changing the language therefore leaves
  // the props equal, and the panel learns of the change through the context instead.
  bool operator==(const LangHostProps&) const = default;
};

Node lang_host(Scope& cx, const LangHostProps& p) {
  // Hands down the signal rather than its current language, so a panel that is already mounted
  // follows a later set_lang.
  provide_context(cx, *p.lang);
  return p.child;
}

// Mounts one panel under lang_host and offers lookups on the resulting document. Member order
// matters: members are destroyed in reverse, so the app goes before the signal it points to.
struct PanelTest : ::testing::Test {
  Signal<Lang> lang{Lang::En};
  // Null until mount has run. Every lookup below goes through it, so a test has to mount before it
  // reads.
  std::unique_ptr<TestApp> app;

  void mount(Node panel) {
    // A second mount in the same test starts from a fresh app. The old one is destroyed by the
    // assignment, so nodes found earlier must be looked up again. The language signal is kept, and
    // a language set before carries over.
    app = std::make_unique<TestApp>(component(lang_host, LangHostProps{&lang, std::move(panel)}));
  }
  void set_lang(Lang l) {
    lang.set(l);
    // Lets the updates caused by the new language finish, so the expectations that follow read the
    // redrawn text.
    app->settle();
  }
  const DomNode& body() { return app->dom().body(); }
  // Null means either no match or more than one, so a non-null result also proves the element is
  // unique on the page. Callers that use it without a check rely on exactly one being there.
  const DomNode* one(std::string_view tag) {
    auto all = find_all_by_tag(body(), tag);
    return all.size() == 1 ? all[0] : nullptr;
  }
  std::vector<std::string> texts(std::string_view tag) {
    std::vector<std::string> out;
    for (const auto* n : find_all_by_tag(body(), tag)) out.push_back(n->text_content());
    return out;
  }
};

// ---- Contract card ----

TEST_F(PanelTest, ContractCardShowsTheDocument) {
  // As long as a real 64-character hash, to show that this card prints it whole, unlike the plan
  // and schedule panels, which cut at 12.
  const auto hash = std::string(64, 'c');
  // The "zeta" member has no place of its own on the card and turns up only in the technical
  // details. It stands before "body" here so that the sorted output differs from the input order.
  mount(PassageContractPanel(value(R"({
    "revision": 7, "contract_hash": ")" +
                                   hash + R"(", "zeta": [1, 2],
    "body": {"model_policy": "automatic", "intended_outcome": "Tidy the release notes"}})")));
  ASSERT_EQ(find_all_by_class(body(), "passage-contract-panel").size(), 1U);
  const auto* heading = find_all_by_class(body(), "passage-contract-heading").at(0);
  EXPECT_EQ(heading->children.at(0)->text_content(), "Contract");
  EXPECT_EQ(heading->children.at(1)->text_content(), "v7");
  EXPECT_EQ(texts("p"), std::vector<std::string>{"Tidy the release notes"});
  EXPECT_EQ(texts("dt"), (std::vector<std::string>{"Model", "Hash"}));
  EXPECT_EQ(texts("dd"), (std::vector<std::string>{"automatic", hash}));
  // The second dd is the hash. Only its text was compared above, so this checks that it is also
  // set in a code element.
  EXPECT_EQ(find_all_by_tag(*find_all_by_tag(body(), "dd").at(1), "code").size(), 1U);
  const auto* details = one("details");
  ASSERT_NE(details, nullptr);
  // A details element without the open attribute is collapsed, so the raw JSON stays hidden until
  // the reader opens it.
  EXPECT_FALSE(details->has_attr("open"));
  EXPECT_EQ(one("summary")->text_content(), "Technical details");
  // Every member, keys in byte order, two spaces per level.
  EXPECT_EQ(one("pre")->text_content(),
            "{\n  \"body\": {\n    \"intended_outcome\": \"Tidy the release notes\",\n"
            "    \"model_policy\": \"automatic\"\n  },\n  \"contract_hash\": \"" +
                hash + "\",\n  \"revision\": 7,\n  \"zeta\": [\n    1,\n    2\n  ]\n}");
}

TEST_F(PanelTest, ContractRevisionCountsOnlyNonNegativeIntegers) {
  // The JSON number type decides, not the numeric value: 7.0 is parsed as a floating-point number
  // and falls back to v0 although it is whole. 18446744073709551615 is 2^64 - 1, the largest
  // unsigned 64-bit value, and must come through without wrapping or rounding. A real revision 0
  // and a missing one look the same.
  const std::vector<std::pair<const char*, const char*>> cases{
      {R"({"revision": 7})", "v7"},
      {R"({"revision": 0})", "v0"},
      {R"({"revision": 18446744073709551615})", "v18446744073709551615"},
      {R"({"revision": -1})", "v0"},
      {R"({"revision": 7.5})", "v0"},
      {R"({"revision": 7.0})", "v0"},
      {R"({"revision": "7"})", "v0"},
      {R"({"revision": null})", "v0"},
      {R"({})", "v0"},
  };
  for (const auto& [document, shown] : cases) {
    mount(PassageContractPanel(value(document)));
    const auto* heading = find_all_by_class(body(), "passage-contract-heading").at(0);
    EXPECT_EQ(heading->children.at(1)->text_content(), shown) << document;
  }
}

TEST_F(PanelTest, ContractWithoutUsableTextsStillDrawsTheCard) {
  // Three ways to have no text: members absent, members of the wrong type, and a body that is not
  // an object. None of them may throw or print the wrong-typed value, such as the 3 or the 12.
  for (const char* document :
       {R"({"body": {}})", R"({"body": {"intended_outcome": 3, "model_policy": ["auto"]},
                               "contract_hash": 12})",
        R"({"body": "flat"})"}) {
    mount(PassageContractPanel(value(document)));
    // The paragraph and both dd elements stay in place with empty text, so the labels never lose
    // their partners. The assertion is fatal because the next line dereferences the result.
    ASSERT_NE(one("p"), nullptr) << document;
    EXPECT_EQ(one("p")->text_content(), "") << document;
    EXPECT_EQ(texts("dd"), (std::vector<std::string>{"", ""})) << document;
    EXPECT_EQ(texts("dt"), (std::vector<std::string>{"Model", "Hash"})) << document;
  }
}

TEST_F(PanelTest, ANonObjectDocumentIsShownAsItsJson) {
  // A default-built value prints as null, and a string keeps its quotes because the pre shows JSON
  // rather than plain text. Revision and outcome use the same fallbacks as an object without those
  // members.
  const std::vector<std::pair<json::Value, std::string>> cases{
      {json::Value(), "null"}, {value("[1]"), "[\n  1\n]"}, {value(R"("draft")"), "\"draft\""}};
  for (const auto& [document, pretty] : cases) {
    mount(PassageContractPanel(document));
    const auto* heading = find_all_by_class(body(), "passage-contract-heading").at(0);
    EXPECT_EQ(heading->children.at(1)->text_content(), "v0");
    EXPECT_EQ(one("p")->text_content(), "");
    EXPECT_EQ(one("pre")->text_content(), pretty);
  }
}

// Text that is not UTF-8 cannot be written as JSON: the card stays, the pre is empty.
TEST_F(PanelTest, AnUnwritableDocumentLeavesTheTechnicalDetailsEmpty) {
  // Built member by member because the parser behind value() rejects invalid UTF-8. The bytes ff
  // and fe can't occur in UTF-8, so writing the document out fails while reading its other members
  // still works.
  Json bad = {{"revision", 2}, {"body", {{"intended_outcome", "ok"}}}, {"note", "\xff\xfe"}};
  mount(PassageContractPanel(json::Value(bad)));
  EXPECT_EQ(one("pre")->text_content(), "");
  EXPECT_EQ(one("p")->text_content(), "ok");
  EXPECT_EQ(
      find_all_by_class(body(), "passage-contract-heading").at(0)->children.at(1)->text_content(),
      "v2");
}

TEST_F(PanelTest, ContractCardInFrench) {
  mount(PassageContractPanel(value(R"({"revision": 1})")));
  // The card is mounted in English and switched afterwards, so this covers relabelling a live card
  // as well as the French texts.
  set_lang(Lang::Fr);
  EXPECT_EQ(one("h2")->text_content(), "Contrat");
  EXPECT_EQ(texts("dt"), (std::vector<std::string>{"Modèle", "Empreinte"}));
  EXPECT_EQ(one("summary")->text_content(), "Détails techniques");
}

// ---- Plan card ----

api::PassagePlanView plan(const char* plan_json, std::string plan_hash = std::string(64, 'a')) {
  // Filled by position, so the order has to match the view's fields. The last two strings are the
  // model and provider shown in the "Planned by" line.
  return api::PassagePlanView{"contract-hash", std::move(plan_hash), value(plan_json), "gpt-test",
                              "openai"};
}

// Each li's span, title, capability (or "-") and risk line.
std::vector<std::vector<std::string>> step_rows(const DomNode& root) {
  std::vector<std::vector<std::string>> rows;
  for (const auto* li :
       find_all_by_tag(*find_all_by_class(root, "passage-plan-list").at(0), "li")) {
    // A fatal assertion is not possible in a function that returns a value. If a row is too short,
    // the at() calls below throw and end the test instead.
    EXPECT_EQ(li->children.size(), 3U);
    const auto* title = li->children.at(1);
    // The capability is looked for inside the title element. A dash in the result means that no
    // code element was drawn, which keeps a missing capability apart from an empty one.
    const auto codes = find_all_by_tag(*title, "code");
    // The last entry starts with the element's tag, so "small Risk: low" checks the tag and the
    // text in one comparison. The word "small" is not on the page.
    rows.push_back({li->children.at(0)->text_content(),
                    find_all_by_tag(*title, "strong").at(0)->text_content(),
                    codes.empty() ? "-" : codes.at(0)->text_content(),
                    li->children.at(2)->tag + " " + li->children.at(2)->text_content()});
  }
  return rows;
}

TEST_F(PanelTest, PlanStepsInArrayOrderWithTheirFallbacks) {
  // The title is input.tool if that is a string, else kind, else "step": the first step shows
  // "fs.read" rather than "tool_call", and the third shows "verify" because its tool is 5. A seq
  // counts only as an integer that fits a signed 64-bit number: 9223372036854775807 is kept, one
  // more becomes 0, and so do 7.5 and "3". Negative ones are valid here, unlike contract
  // revisions. Risk falls back to low.
  mount(PassagePlanPanel(plan(R"({"steps": [
    {"seq": 2, "kind": "tool_call", "input": {"tool": "fs.read"}, "capability": "filesystem.read",
     "risk": "medium"},
    {},
    {"seq": 1, "kind": "verify", "input": {"tool": 5}},
    {"seq": -4, "input": "fs.write", "risk": 3},
    {"seq": 7.5, "kind": "note"},
    {"seq": 9223372036854775807},
    {"seq": 9223372036854775808},
    {"seq": -9223372036854775808},
    {"seq": "3", "kind": 4, "capability": 9}
  ]})")));
  using Row = std::vector<std::string>;
  // Rows follow the array, not seq: the list starts 2, 0, 1. A step that is an empty object still
  // gets a row made of fallbacks.
  EXPECT_EQ(step_rows(body()), (std::vector<Row>{
                                   {"2", "fs.read", "filesystem.read", "small Risk: medium"},
                                   {"0", "step", "-", "small Risk: low"},
                                   {"1", "verify", "-", "small Risk: low"},
                                   {"-4", "step", "-", "small Risk: low"},
                                   {"0", "note", "-", "small Risk: low"},
                                   {"9223372036854775807", "step", "-", "small Risk: low"},
                                   {"0", "step", "-", "small Risk: low"},
                                   {"-9223372036854775808", "step", "-", "small Risk: low"},
                                   {"0", "step", "-", "small Risk: low"},
                               }));
}

TEST_F(PanelTest, PlanHeadingHashAndAttribution) {
  // The first 16 characters all differ, so a cut at the wrong place would show. Twelve remain
  // visible, "0123456789ab", and the title attribute keeps all 64.
  const std::string hash = "0123456789abcdef" + std::string(48, 'e');
  mount(PassagePlanPanel(plan(R"({"steps": []})", hash)));
  const auto* heading = find_all_by_class(body(), "passage-contract-heading").at(0);
  EXPECT_EQ(heading->children.at(0)->tag, "div");
  EXPECT_EQ(one("h2")->text_content(), "Passage plan");
  EXPECT_EQ(find_all_by_tag(*heading, "p").at(0)->text_content(),
            "Review the bounded steps Tarno will execute and verify.");
  const auto* code = heading->children.at(1);
  EXPECT_EQ(code->tag, "code");
  EXPECT_EQ(code->text_content(), "0123456789ab");
  EXPECT_EQ(code->attr("title"), hash);
  const auto* by = find_all_by_class(body(), "workbench-description").at(0);
  EXPECT_EQ(by->text_content(), "Planned by: gpt-test · openai");
  EXPECT_EQ(find_all_by_tag(*by, "code").at(0)->text_content(), "gpt-test");
}

TEST_F(PanelTest, ShortPlanHashIsShownWhole) {
  // Eight characters are fewer than the 12 that are normally shown, so nothing is cut and the text
  // equals the title.
  mount(PassagePlanPanel(plan(R"({})", "abcd1234")));
  const auto* code = find_all_by_class(body(), "passage-contract-heading").at(0)->children.at(1);
  EXPECT_EQ(code->text_content(), "abcd1234");
  EXPECT_EQ(code->attr("title"), "abcd1234");
}

TEST_F(PanelTest, PlanWithoutAStepsArrayHasAnEmptyList) {
  // Steps missing, an object, a string, and a plan that is not an object at all. Each gives an
  // empty list, not an error.
  for (const char* document : {R"({})", R"({"steps": {"seq": 1}})", R"({"steps": "x"})", "null"}) {
    mount(PassagePlanPanel(plan(document)));
    const auto lists = find_all_by_class(body(), "passage-plan-list");
    ASSERT_EQ(lists.size(), 1U) << document;
    // The list element itself stays, with no children, and the heading and the attribution line
    // are drawn as usual.
    EXPECT_TRUE(lists[0]->children.empty()) << document;
    EXPECT_EQ(one("h2")->text_content(), "Passage plan");
    EXPECT_EQ(find_all_by_class(body(), "workbench-description").size(), 1U);
  }
}

TEST_F(PanelTest, PlanCardInFrench) {
  mount(PassagePlanPanel(plan(R"({"steps": [{"risk": "high"}]})")));
  set_lang(Lang::Fr);
  EXPECT_EQ(one("h2")->text_content(), "Plan du Passage");
  EXPECT_TRUE(find_all_by_class(body(), "workbench-description")
                  .at(0)
                  ->text_content()
                  .starts_with("Planifié par: "));
  // Only the label is translated. The risk is a value from the plan and appears as it was given,
  // so "high" remains in the French text.
  EXPECT_EQ(step_rows(body()).at(0).at(3), "small Risque: high");
}

// ---- Schedule panel ----

api::PassageScheduleRevisionView revision(std::string id, std::uint32_t number, std::string kind,
                                          std::optional<json::Value> timing = std::nullopt) {
  api::PassageScheduleRevisionView r;
  r.id = std::move(id);
  r.passage_id = "passage-1";
  r.revision = number;
  r.kind = std::move(kind);
  // Empty unless a test passes one. The station policy lookup skips revisions without a timing.
  r.timing = std::move(timing);
  r.schedule_hash = "sched-" + r.id + std::string(40, '0');
  r.created_at_ms = 1'740'821'400'000;  // 2025-03-01T09:30:00Z
  return r;
}

// Adds a cancel callback that only records what it was given. The mounted schedule doesn't change
// after a confirmed cancel, so its button is still there to be checked.
struct ScheduleTest : PanelTest {
  std::vector<std::pair<std::uint32_t, std::string>> cancelled;
  Callback<std::uint32_t, std::string> cancel{
      [this](std::uint32_t r, std::string h) { cancelled.emplace_back(r, std::move(h)); }};

  // The defaults describe a running passage with no request under way, a combination in which
  // cancelling is possible. Tests override just the part they are about.
  void mount_schedule(api::PassageScheduleOverviewView s, std::string passage_state = "running",
                      bool busy = false) {
    mount(PassageSchedulePanel({std::move(s), std::move(passage_state), busy, cancel}));
  }
  const DomNode* panel() {
    auto all = find_all_by_class(body(), "passage-schedule-panel");
    return all.empty() ? nullptr : all[0];
  }
  // The dd after the dt `label`.
  const DomNode* fact(std::string_view label) {
    // A dt and its dd share a parent, with the dd second. The label is compared with the displayed
    // text, so it has to be given in the current language. Null means the fact was left out.
    for (const auto* dt : find_all_by_tag(body(), "dt"))
      if (dt->text_content() == label) return dt->parent->children.at(1);
    return nullptr;
  }
  // Looked up anew on each call, so a redraw between two steps can't leave a test with an old
  // node. Null also means that there is no button.
  const DomNode* button() { return one("button"); }
};

// A schedule that can be cancelled: the state allows it, and both the current revision and its
// hash are set. It has no start time, deadline or timing, so "Schedule integrity" is the only fact
// until a test adds others.
api::PassageScheduleOverviewView review_required() {
  api::PassageScheduleOverviewView s;
  s.passage_id = "passage-1";
  s.state = "review_required";
  s.current_revision = 3;
  s.current_hash = std::string(64, 'f');
  s.revisions = {revision("r1", 1, "scheduled"), revision("r3", 3, "scheduled")};
  return s;
}

TEST_F(ScheduleTest, NothingWithoutASchedule) {
  api::PassageScheduleOverviewView none;
  none.state = "none";
  mount_schedule(none);
  EXPECT_EQ(panel(), nullptr);
  // The whole document is empty, so the panel leaves no wrapper or heading behind either.
  EXPECT_EQ(app->html(), "");

  // One past revision is enough to bring the panel back, even though the state is still "none",
  // because there is history to show.
  none.revisions = {revision("r1", 1, "cancelled")};
  mount_schedule(none);
  ASSERT_NE(panel(), nullptr);
  const auto chips = find_all_by_class(body(), "workbench-state");
  ASSERT_EQ(chips.size(), 1U);
  EXPECT_EQ(chips[0]->attr("class"), "workbench-state quiet");
  EXPECT_EQ(chips[0]->text_content(), "Not scheduled");
  EXPECT_EQ(button(), nullptr);
}

TEST_F(ScheduleTest, StateBadges) {
  // The last two rows cover the fallback: an unknown or empty state gets the quiet badge and "Not
  // scheduled", and the raw state name is not shown.
  const std::vector<std::tuple<const char*, const char*, const char*>> cases{
      {"scheduled", "live", "Scheduled"},
      {"started", "good", "Started"},
      {"expired", "bad", "Expired"},
      {"review_required", "live", "Review required"},
      {"waiting_next_window", "live", "Waiting for next window"},
      {"cancelled", "bad", "Cancelled"},
      {"paused_by_owner", "quiet", "Not scheduled"},
      {"", "quiet", "Not scheduled"},
  };
  for (const auto& [state, cls, label] : cases) {
    auto s = review_required();
    s.state = state;
    mount_schedule(s);
    const auto* header = find_all_by_tag(body(), "header").at(0);
    const auto* chip = header->children.at(1);
    EXPECT_EQ(chip->attr("class"), std::string("workbench-state ") + cls) << state;
    EXPECT_EQ(chip->text_content(), label) << state;
  }
  const auto* intro = find_all_by_tag(body(), "header").at(0)->children.at(0);
  EXPECT_EQ(find_all_by_class(*intro, "passage-datum").at(0)->text_content(), "Timing");
  EXPECT_EQ(find_all_by_tag(*intro, "h2").at(0)->text_content(), "Schedule for later");
  EXPECT_EQ(find_all_by_tag(*intro, "p").at(0)->text_content(),
            "Bind the Passage to an exact start range and Station availability policy.");
}

TEST_F(ScheduleTest, CancelIsOfferedOnlyWhileTheScheduleCanBeWithdrawn) {
  struct Case {
    const char* passage_state;
    const char* state;
    bool has_revision;
    bool has_hash;
    bool offered;
  };
  // All conditions must hold together. The first three rows offer the button; each later row
  // breaks one condition: the passage is over, the schedule has started, ended or been cancelled,
  // or the revision or hash is missing. Both of those are needed because the callback passes them
  // on.
  const std::vector<Case> cases{
      {"running", "review_required", true, true, true},
      {"queued", "scheduled", true, true, true},
      {"paused", "waiting_next_window", true, true, true},
      {"sealed", "review_required", true, true, false},
      {"cancelled", "scheduled", true, true, false},
      {"rolled_back", "scheduled", true, true, false},
      {"running", "started", true, true, false},
      {"running", "expired", true, true, false},
      {"running", "cancelled", true, true, false},
      {"running", "scheduled", false, true, false},
      {"running", "scheduled", true, false, false},
  };
  for (const auto& c : cases) {
    auto s = review_required();
    s.state = c.state;
    if (!c.has_revision) s.current_revision.reset();
    if (!c.has_hash) s.current_hash.reset();
    mount_schedule(s, c.passage_state);
    EXPECT_EQ(button() != nullptr, c.offered) << c.passage_state << " " << c.state;
    // The actions wrapper comes and goes with the button, so no empty bar is left when cancelling
    // isn't offered.
    EXPECT_EQ(find_all_by_class(body(), "passage-schedule-actions").size(), c.offered ? 1U : 0U);
  }
}

TEST_F(ScheduleTest, CancelIsArmedThenConfirmed) {
  mount_schedule(review_required());
  ASSERT_NE(button(), nullptr);
  EXPECT_EQ(button()->attr("type"), "button");
  EXPECT_EQ(button()->attr("class"), "btn-c danger");
  EXPECT_EQ(button()->text_content(), "Cancel schedule");

  // The first click only arms: class and label change, and the callback is not called.
  app->click(button());
  EXPECT_EQ(button()->attr("class"), "btn-c danger armed");
  EXPECT_EQ(button()->text_content(), "Confirm: Cancel schedule");
  EXPECT_TRUE(cancelled.empty());
  // Still inside the three-second window, so the next click counts as the confirmation.
  app->advance(std::chrono::milliseconds(2900));
  app->click(button());
  ASSERT_EQ(cancelled.size(), 1U);
  // The callback receives the overview's current revision and full hash, not the hash of a history
  // row or the shortened text.
  EXPECT_EQ(cancelled[0], (std::pair<std::uint32_t, std::string>{3, std::string(64, 'f')}));
  EXPECT_EQ(button()->text_content(), "Cancel schedule");
  // Moves the clock to 3.9 s, past the end of the first arming at 3 s. The leftover timer must not
  // cancel a second time.
  app->advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(cancelled.size(), 1U);
}

TEST_F(ScheduleTest, ArmingEndsAfterThreeSeconds) {
  mount_schedule(review_required());
  app->click(button());
  // The last millisecond of the window: still armed at 2999 ms, disarmed at 3000 ms.
  app->advance(std::chrono::milliseconds(2999));
  EXPECT_EQ(button()->attr("class"), "btn-c danger armed");
  app->advance(std::chrono::milliseconds(1));
  EXPECT_EQ(button()->attr("class"), "btn-c danger");
  EXPECT_EQ(button()->text_content(), "Cancel schedule");
  // The next click arms again rather than cancelling.
  app->click(button());
  EXPECT_TRUE(cancelled.empty());
}

// Each arming's timer clears the flag when it fires, even over a later arming.
TEST_F(ScheduleTest, AnEarlierTimerClearsALaterArming) {
  mount_schedule(review_required());
  app->click(button());  // armed at 0
  app->advance(std::chrono::milliseconds(1000));
  app->click(button());  // confirmed at 1 s
  app->click(button());  // armed again at 1 s
  ASSERT_EQ(cancelled.size(), 1U);
  // The second arming is only two seconds old at this point and would have lasted until 4 s on its
  // own timer.
  app->advance(std::chrono::milliseconds(2000));  // the first timer fires at 3 s
  EXPECT_EQ(button()->attr("class"), "btn-c danger");
  app->click(button());  // arms, does not cancel
  EXPECT_EQ(cancelled.size(), 1U);
}

TEST_F(ScheduleTest, BusyDisablesTheButtonAndDropsClicks) {
  mount_schedule(review_required(), "running", /*busy=*/true);
  EXPECT_TRUE(button()->has_attr("disabled"));
  // Two clicks would arm and confirm if they got through. The class checked below also shows that
  // the first one did not even arm.
  app->click(button());
  app->click(button());
  EXPECT_TRUE(cancelled.empty());
  EXPECT_EQ(button()->attr("class"), "btn-c danger");
}

TEST_F(ScheduleTest, StartRangeTimesInUtc) {
  auto s = review_required();
  // The 250 ms are dropped: both the attribute and the text stop at whole seconds.
  s.scheduled_at_ms = 1'740'821'400'250;  // 2025-03-01T09:30:00.250Z
  // One millisecond before 1970 must round down to 23:59:59 of the day before. Rounding toward
  // zero would show 1970-01-01T00:00:00Z.
  s.deadline_at_ms = -1;
  s.revisions.at(0).created_at_ms = -1;
  mount_schedule(s);
  const auto* earliest = fact("Earliest start");
  ASSERT_NE(earliest, nullptr);
  const auto* time = earliest->children.at(0);
  EXPECT_EQ(time->tag, "time");
  // The attribute holds the plain ISO time, and only the visible text gets the " UTC" suffix.
  EXPECT_EQ(time->attr("datetime"), "2025-03-01T09:30:00Z");
  EXPECT_EQ(time->text_content(), "2025-03-01T09:30:00Z UTC");
  const auto* within = fact("Start within")->children.at(0);
  EXPECT_EQ(within->attr("datetime"), "1969-12-31T23:59:59Z");
  EXPECT_EQ(within->text_content(), "1969-12-31T23:59:59Z UTC");
  const auto rows = find_all_by_tag(body(), "li");
  EXPECT_EQ(find_all_by_tag(*rows.at(0), "small").at(0)->text_content(),
            "1969-12-31T23:59:59Z UTC");
  EXPECT_EQ(find_all_by_tag(*rows.at(1), "small").at(0)->text_content(),
            "2025-03-01T09:30:00Z UTC");
}

TEST_F(ScheduleTest, TimesOutsideTheCalendarAreNumbers) {
  auto s = review_required();
  // Read as milliseconds, these limits lie about 292 million years from 1970, beyond what the date
  // format can show. The raw number takes the place of the date, with the suffix in the text and
  // without it in the attribute.
  s.scheduled_at_ms = std::numeric_limits<std::int64_t>::max();
  s.deadline_at_ms = std::numeric_limits<std::int64_t>::min();
  mount_schedule(s);
  EXPECT_EQ(fact("Earliest start")->text_content(), "9223372036854775807 UTC");
  EXPECT_EQ(fact("Start within")->children.at(0)->attr("datetime"), "-9223372036854775808");
}

TEST_F(ScheduleTest, FactsLeftOutWhenMissing) {
  auto s = review_required();
  s.current_hash.reset();
  mount_schedule(s);
  // With no times, no policy and no hash there are no labels left, yet the facts element itself is
  // still drawn.
  EXPECT_EQ(texts("dt"), std::vector<std::string>{});
  ASSERT_EQ(find_all_by_class(body(), "passage-schedule-facts").size(), 1U);

  s = review_required();
  // Zero is a real time, the start of 1970, and must not be taken for a missing one. The deadline
  // stays unset, so "Start within" is left out.
  s.scheduled_at_ms = 0;
  mount_schedule(s);
  EXPECT_EQ(texts("dt"), (std::vector<std::string>{"Earliest start", "Schedule integrity"}));
  const auto* integrity = fact("Schedule integrity")->children.at(0);
  EXPECT_EQ(integrity->tag, "code");
  EXPECT_EQ(integrity->text_content(), std::string(12, 'f'));
  EXPECT_EQ(integrity->attr("title"), std::string(64, 'f'));
}

TEST_F(ScheduleTest, StationPolicyFromTheLatestTiming) {
  const std::string policy_hash = "0123456789abcdef";
  auto s = review_required();
  // The third revision has no timing and is passed over, so the policy comes from the second one.
  // The first is older and must not win.
  s.revisions = {
      revision("r1", 1, "scheduled",
               value(R"({"availability": {"policy_revision": 2, "policy_hash": "older"}})")),
      revision("r2", 2, "scheduled",
               value(R"({"availability": {"policy_revision": 7, "policy_hash": ")" + policy_hash +
                     R"("}})")),
      revision("r3", 3, "cancelled"),
  };
  mount_schedule(s);
  const auto* dd = fact("Station policy");
  ASSERT_NE(dd, nullptr);
  EXPECT_EQ(dd->text_content(), "v7 · 0123456789ab");
  const auto codes = find_all_by_tag(*dd, "code");
  ASSERT_EQ(codes.size(), 1U);
  // The separator sits inside the code element, so it disappears together with the hash when there
  // is none. The title holds the hash alone, uncut.
  EXPECT_EQ(codes[0]->text_content(), " · 0123456789ab");
  EXPECT_EQ(codes[0]->attr("title"), policy_hash);
  EXPECT_EQ(texts("dt"), (std::vector<std::string>{"Station policy", "Schedule integrity"}));
}

TEST_F(ScheduleTest, StationPolicyNeedsAWholeRevision) {
  // A null second entry means that the fact is left out. Unlike the contract card, a bad revision
  // has no v0 fallback here: v0 appears only for a real 0. An unusable hash costs just the hash
  // part, so revision 4 without one still shows "v4".
  const std::vector<std::pair<const char*, const char*>> cases{
      {R"({"availability": {"policy_revision": 7.5, "policy_hash": "h"}})", nullptr},
      {R"({"availability": {"policy_revision": "7", "policy_hash": "h"}})", nullptr},
      {R"({"availability": {"policy_revision": -1, "policy_hash": "h"}})", nullptr},
      {R"({"availability": {"policy_hash": "h"}})", nullptr},
      {R"({"policy_revision": 7})", nullptr},
      {R"({"availability": {"policy_revision": 0, "policy_hash": 5}})", "v0"},
      {R"({"availability": {"policy_revision": 4}})", "v4"},
  };
  for (const auto& [timing, shown] : cases) {
    auto s = review_required();
    // An earlier usable timing is not a fallback for the latest one.
    s.revisions = {
        revision("r1", 1, "scheduled", value(R"({"availability": {"policy_revision": 2}})")),
        revision("r2", 2, "scheduled", value(timing)),
    };
    mount_schedule(s);
    const auto* dd = fact("Station policy");
    if (!shown) {
      EXPECT_EQ(dd, nullptr) << timing;
      continue;
    }
    ASSERT_NE(dd, nullptr) << timing;
    EXPECT_EQ(dd->text_content(), shown) << timing;
    EXPECT_TRUE(find_all_by_tag(*dd, "code").empty()) << timing;
  }
}

TEST_F(ScheduleTest, HistoryRows) {
  auto s = review_required();
  // The third kind is not one the panel has a label for, so its row falls back to the general
  // "Schedule history".
  s.revisions = {revision("r1", 1, "scheduled"), revision("r2", 2, "cancelled"),
                 revision("r3", 3, "superseded")};
  s.revisions[0].schedule_hash = "abcdefghijkl";   // 12: whole
  s.revisions[1].schedule_hash = "abcdefghijk";    // 11: whole
  s.revisions[2].schedule_hash = "abcdefghijklm";  // 13: cut
  mount_schedule(s);
  const auto lists = find_all_by_class(body(), "passage-schedule-history");
  ASSERT_EQ(lists.size(), 1U);
  EXPECT_EQ(lists[0]->tag, "ol");
  EXPECT_EQ(lists[0]->attr("aria-label"), "Schedule history");
  const auto& rows = lists[0]->children;
  // Fatal on purpose: the loop below indexes the expected rows by the same counter and would run
  // past them if there were more.
  ASSERT_EQ(rows.size(), 3U);
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> expected{
      {"1", "Schedule activated", "abcdefghijkl", "abcdefghijkl"},
      {"2", "Schedule cancelled", "abcdefghijk", "abcdefghijk"},
      {"3", "Schedule history", "abcdefghijkl", "abcdefghijklm"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [number, label, shown, title] = expected[i];
    EXPECT_EQ(rows[i]->children.at(0)->text_content(), number);
    EXPECT_EQ(find_all_by_tag(*rows[i]->children.at(1), "strong").at(0)->text_content(), label);
    const auto* code = rows[i]->children.at(2);
    EXPECT_EQ(code->tag, "code");
    EXPECT_EQ(code->text_content(), shown);
    EXPECT_EQ(code->attr("title"), title);
  }
}

// A cut inside a character would tear it: the whole hash is shown then.
TEST_F(ScheduleTest, ShortHashNeverSplitsACharacter) {
  auto s = review_required();
  // Eleven letters take bytes 0 to 10, and the two-byte "é" takes 11 and 12. Keeping 12 bytes
  // would leave only its first half, which is not valid UTF-8.
  s.current_hash = "abcdefghijk\xc3\xa9xyz";  // byte 12 continues "é"
  mount_schedule(s);
  EXPECT_EQ(fact("Schedule integrity")->text_content(), *s.current_hash);
}

TEST_F(ScheduleTest, InGermanAndFrench) {
  auto s = review_required();
  s.scheduled_at_ms = 0;
  mount_schedule(s);
  // Both switches act on the same mounted panel, from English to German and then to French.
  set_lang(Lang::De);
  EXPECT_EQ(button()->text_content(), "Zeitplan stornieren");
  EXPECT_EQ(fact("Frühester Start")->text_content(), "1970-01-01T00:00:00Z UTC");
  set_lang(Lang::Fr);
  // The armed label is put together from the translated "Confirm" and the translated button text,
  // so arming in French checks both parts.
  app->click(button());
  EXPECT_EQ(button()->text_content(), "Confirmer: Annuler la planification");
  EXPECT_EQ(find_all_by_class(body(), "passage-schedule-history").at(0)->attr("aria-label"),
            "Historique de la planification");
}

// Every other timing text is translated; the suffix is the same everywhere.
TEST(TimingCopy, UtcInEveryLanguage) {
  // Runs over the list of languages itself, so one added there is covered without touching this
  // test. The language code in the message tells which one failed.
  for (const auto lang : i18n::all_langs)
    EXPECT_EQ(i18n::copy_for(lang, timing_copy::TABLE).utc, "UTC") << i18n::lang_code(lang);
}

}  // namespace passage_panels_test
}  // namespace tarno::ui::chat
