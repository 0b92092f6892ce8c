// The composer's Task panel: its fields follow the composer's cells, its
// notes and errors follow what the cells allow, and its handlers write only
// the cells they own.

#include "ui/chat/composer/task_panel.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "task_panel_host.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/composer/earliest_start.hpp"

namespace tarno::ui::chat {
namespace task_panel_test {

using namespace tarno::reactive;
using namespace tarno::ui::testing;

// Stands in the Budget item for as long as the typed limits and statement don't validate together.
constexpr std::string_view kIncomplete = "Complete valid limits and an acceptance statement";
constexpr std::string_view kExactTime = "Choose a future local time that occurs exactly once.";
// One text for several causes: a time out of range, one the check refuses, and a check that fails
// to run.
constexpr std::string_view kNoPolicy =
    "This Station has no active, attested availability policy for scheduling.";
constexpr std::string_view kCloudLabel = "Cloud only · No local files or computer control";

// The value text of a summary item ("Budget" -> "15 minutes · …").
std::string summary_value(const PanelApp& p, std::string_view label) {
  // Each item begins with its label in an element of its own, so the value is the item's text
  // after the label's length. The summary must be in the DOM, since front() on an empty result is
  // undefined.
  const auto* summary = find_all_by_class(p.app.dom().body(), "chat-task-summary").front();
  for (const auto* item : summary->children) {
    const auto* strong = item->children.front();
    if (strong->text_content() == label) return item->text_content().substr(label.size());
  }
  // An unknown label gives a text that no expectation uses, so the comparison fails with something
  // readable.
  return "<missing>";
}

// The typed value lives in the host's cells. Hiding removes the input itself, and the one built on
// return is filled from the cell again.
TEST(TaskPanel, HidingThePanelKeepsWhatWasEntered) {
  PanelApp p;
  p.app.type(p.named("task_max_duration_minutes"), "45");
  p.change_setup([](PanelSetup& s) { s.show_panel = false; });
  EXPECT_EQ(p.panel(), nullptr);
  p.change_setup([](PanelSetup& s) { s.show_panel = true; });
  ASSERT_NE(p.panel(), nullptr);
  EXPECT_EQ(p.named("task_max_duration_minutes")->value(), "45");
  EXPECT_EQ(p.panel()->attr("aria-label"), "Task");
}

TEST(TaskPanel, FreshValuesAndTheBudgetLine) {
  PanelApp p;
  EXPECT_EQ(p.named("task_max_duration_minutes")->value(), "15");
  EXPECT_EQ(p.named("task_max_actions")->value(), "20");
  EXPECT_EQ(p.named("task_max_tokens")->value(), "40000");
  EXPECT_EQ(p.named("task_max_cost_units")->value(), "");
  EXPECT_EQ(p.named("task_acceptance_criterion")->value(), "");
  EXPECT_EQ(summary_value(p, "Skills"), "No Skills selected");
  EXPECT_EQ(summary_value(p, "Sources"), "No Sources selected");
  // The limits are already valid here; the empty statement alone holds back the whole Budget line.
  EXPECT_EQ(summary_value(p, "Budget"), kIncomplete);

  p.app.type(p.named("task_acceptance_criterion"), "   ");  // blank still fails
  EXPECT_EQ(summary_value(p, "Budget"), kIncomplete);
  p.app.type(p.named("task_acceptance_criterion"), "The report reconciles.");
  EXPECT_EQ(summary_value(p, "Budget"),
            "15 minutes · 20 actions · Token ceiling: 40000 · Cost ceiling: Not set");
  // Clearing the token field lifts the ceiling and doesn't count as an error, so the line stays
  // complete and reads "Not set".
  p.app.type(p.named("task_max_tokens"), "");
  p.app.type(p.named("task_max_cost_units"), "2.5");
  EXPECT_EQ(summary_value(p, "Budget"),
            "15 minutes · 20 actions · Token ceiling: Not set · Cost ceiling: 2.5 billing units");
  // Typed text is stored as typed, not trimmed.
  p.app.type(p.named("task_acceptance_criterion"), " done ");
  EXPECT_EQ(p.cells().acceptance_statement.peek(), " done ");
}

// A key in the acceptance statement costs only what it changes: the field itself is rendered
// again (its value), the rest of the panel (the other limits, environment, evidence, timing with
// its schedule, Skills) is not.
TEST(TaskPanel, AKeyInTheAcceptanceStatementRendersOnlyThatField) {
  // The attested environment, the Skill and the open schedule put as many sections as possible on
  // screen, so a needless render in any of them would add to the edit list.
  PanelApp p({.environments = {environment("s1", "c1", true)},
              .reliability_available = true,
              .skills = loaded(std::vector{skill("k1", {"station:s1:chamber:c1"})})});
  p.set(p.cells().schedule_later, true);
  p.app.type(p.named("task_acceptance_criterion"), "T");  // shows the budget
  // Marked after the first letter, because that one turns the statement valid and so changes the
  // Budget line too. From "T" to "Th" the statement stays valid and the line keeps its text.
  const auto mark = p.app.edit_count();
  p.app.type(p.named("task_acceptance_criterion"), "Th");
  // The whole list is compared, so one extra edit anywhere in the panel fails the test.
  EXPECT_EQ(p.app.edits_since(mark),
            std::vector<std::string>{"set_property " +
                                     std::to_string(p.named("task_acceptance_criterion")->id) +
                                     " value \"Th\""});
}

TEST(TaskPanel, LimitErrorsFollowTheValuesOnceShown) {
  PanelApp p;
  // A zero duration is invalid at once, but neither the message nor the marking appears until
  // show_limit_errors is set.
  p.app.type(p.named("task_max_duration_minutes"), "0");
  EXPECT_EQ(p.app.by_id("chat-task-contract-error"), nullptr);
  EXPECT_EQ(p.named("task_max_duration_minutes")->attr("aria-invalid"), "false");

  // Set from outside, since the panel reads this flag and leaves it alone.
  p.set(p.cells().show_limit_errors, true);
  EXPECT_EQ(p.named("task_max_duration_minutes")->attr("aria-invalid"), "true");
  ASSERT_NE(p.app.by_id("chat-task-contract-error"), nullptr);
  EXPECT_EQ(p.app.by_id("chat-task-contract-error")->text_content(),
            "Enter a duration from 1 to 10080 minutes.");

  // Fixing it moves the marking to the next failing field, at once.
  p.app.type(p.named("task_max_duration_minutes"), "30");
  // One field is marked at a time, the first that fails in validation order. The blank statement
  // was invalid all along, but the duration hid it.
  EXPECT_EQ(p.named("task_max_duration_minutes")->attr("aria-invalid"), "false");
  EXPECT_EQ(p.named("task_acceptance_criterion")->attr("aria-invalid"), "true");
  EXPECT_EQ(p.app.by_id("chat-task-contract-error")->text_content(),
            "Enter one acceptance statement of at most 500 characters.");

  p.app.type(p.named("task_acceptance_criterion"), "Done when the file exists.");
  EXPECT_EQ(p.app.by_id("chat-task-contract-error"), nullptr);
  for (const char* name : {"task_max_duration_minutes", "task_max_actions", "task_max_tokens",
                           "task_max_cost_units", "task_acceptance_criterion"})
    EXPECT_EQ(p.named(name)->attr("aria-invalid"), "false") << name;
  EXPECT_TRUE(p.cells().show_limit_errors.peek());  // the panel never resets it
}

TEST(TaskPanel, LockedPanelDisablesItsInputs) {
  PanelApp p({.task_locked = true});
  for (const char* name : {"task_environment", "task_max_duration_minutes", "task_max_actions",
                           "task_max_tokens", "task_max_cost_units", "task_acceptance_criterion"})
    EXPECT_TRUE(p.named(name)->has_attr("disabled")) << name;
  // The radios share a name, so they are collected by a search; named() would check just the first
  // of them.
  for (const auto* radio : find_all(
           p.app.dom().body(), [](const DomNode& n) { return n.attr("name") == "task_timing"; }))
    EXPECT_TRUE(radio->has_attr("disabled"));
}

// Which handlers clear the Task's error line and which leave it.
TEST(TaskPanel, HandlersClearTheErrorLineOnlyWhereTheyShould) {
  struct Case {
    const char* what;
    std::function<void(PanelApp&)> act;
    bool clears;
  };
  // Choosing the environment, editing a limit or the statement, and switching the timing clear the
  // line. Priority, earliest start and Sources leave it. "start after review" clears it even
  // though that choice is already in force on a fresh panel.
  const std::vector<Case> cases{
      {"environment", [](PanelApp& p) { p.pick("Environment", "Station s1 / Chamber c1"); }, true},
      {"duration", [](PanelApp& p) { p.app.type(p.named("task_max_duration_minutes"), "9"); },
       true},
      {"acceptance", [](PanelApp& p) { p.app.type(p.named("task_acceptance_criterion"), "x"); },
       true},
      {"schedule for later", [](PanelApp& p) { p.app.change(p.radio(1), "", true); }, true},
      {"start after review", [](PanelApp& p) { p.app.change(p.radio(0), "", true); }, true},
      {"priority",
       [](PanelApp& p) {
         // Priority and earliest start are on screen only with a later start chosen, and choosing
         // that clears the error by itself. The error is therefore set again before the step under
         // test, or the case would measure the radio instead.
         p.app.change(p.radio(1), "", true);
         p.set(p.cells().task_error, std::optional<std::string>("refused"));
         p.pick("Priority", "Urgent");
       },
       false},
      {"earliest start",
       [](PanelApp& p) {
         p.app.change(p.radio(1), "", true);
         p.set(p.cells().task_error, std::optional<std::string>("refused"));
         p.app.change(p.named("task_schedule_at"), "2027-01-01T10:00");
       },
       false},
      {"source", [](PanelApp& p) { p.app.change(p.app.by_label("Plan.pdf"), "d1", true); }, false},
  };
  for (const auto& c : cases) {
    // A new panel for each case, so that no schedule, selection or error carries over from the one
    // before.
    PanelApp p(
        {.environments = {environment("s1", "c1")}, .knowledge = {document("d1", "Plan.pdf")}});
    p.set(p.cells().task_error, std::optional<std::string>("refused"));
    c.act(p);
    // The line was set before the action, so it must still hold a value exactly where the case
    // says it isn't cleared.
    EXPECT_EQ(p.cells().task_error.peek().has_value(), !c.clears) << c.what;
  }
}

TEST(TaskPanel, TimingChoiceShowsAndKeepsTheSchedule) {
  PanelApp p;
  EXPECT_EQ(p.named("task_schedule_at"), nullptr);
  p.app.change(p.radio(1), "", true);
  EXPECT_TRUE(p.cells().schedule_later.peek());
  p.pick("Priority", "Background");
  p.pick("Start within", "4 h");
  EXPECT_EQ(p.cells().schedule_priority.peek(), "background");
  // The label maps to milliseconds: 4 * 3,600,000 = 14,400,000.
  EXPECT_EQ(p.cells().start_window_ms.peek(), 14'400'000u);
  p.set(p.cells().schedule_error, std::optional<std::string>("bad"));

  // Going back to an immediate start removes the schedule fields and their error, but the cells
  // for priority and start window keep what was chosen, as the lines below show once the fields
  // return.
  p.app.change(p.radio(0), "", true);
  EXPECT_EQ(p.named("task_schedule_at"), nullptr);
  EXPECT_FALSE(p.cells().schedule_error.peek().has_value());
  p.app.change(p.radio(1), "", true);
  EXPECT_EQ(p.app.by_role("combobox", "Priority")->value(), "Background");
  EXPECT_EQ(p.app.by_role("combobox", "Start within")->value(), "4 h");
}

TEST(TaskPanel, ChoosingTheCloudReplacesWaitingForTheNextWindow) {
  // The Station has to be attested, so that waiting for its next window can be chosen in the first
  // place.
  PanelApp p({.environments = {environment("s1", "c1", true)}});
  p.pick("Environment", "Station s1 / Chamber c1");
  p.app.change(p.radio(1), "", true);
  p.pick("If the start window is missed", "Wait for the next exact Station window");
  EXPECT_EQ(p.cells().missed_start_policy.peek(), "wait_for_next_window");

  p.pick("Environment", std::string(kCloudLabel));
  EXPECT_EQ(p.cells().environment_key.peek(), "cloud");
  // The cloud has no Station window to wait for, so the environment handler rewrites this one
  // policy to "expire". Without that the cell would hold a choice whose option is now disabled.
  EXPECT_EQ(p.cells().missed_start_policy.peek(), "expire");
  // The list must be open for its options to be found. The option stays in the list, disabled, and
  // is not removed.
  p.app.click(p.app.by_role("combobox", "If the start window is missed"));
  const auto* wait = p.app.by_role("option", "Wait for the next exact Station window");
  ASSERT_NE(wait, nullptr);
  EXPECT_TRUE(wait->has_attr("disabled"));

  // Other missed-start policies survive the switch.
  p.pick("Environment", "Station s1 / Chamber c1");
  // "Pause for my review" doesn't depend on a Station window, so the switch to the cloud must
  // leave it untouched.
  p.pick("If the start window is missed", "Pause for my review");
  p.pick("Environment", std::string(kCloudLabel));
  EXPECT_EQ(p.cells().missed_start_policy.peek(), "require_review");
}

TEST(TaskPanel, StartWindowAcceptsOnlyAPlainUnsignedDecimal) {
  // 18446744073709551615 is the largest 64-bit unsigned value and is accepted; one more overflows
  // and gives nothing instead of wrapping to 0. One leading plus sign is allowed, but blanks are
  // not trimmed, unlike in the minutes limit.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
      {"900000", 900000u},
      {"+14400000", 14400000u},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"12a", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_start_window(text), expected) << '"' << text << '"';
}

TEST(TaskPanel, SchedulingUnavailableNamesTheMissingSettings) {
  const api::FeatureFlagView needs_two{"scheduled_passages", true, {"durable_tasks", "stations"}};
  struct Case {
    std::vector<api::FeatureFlagView> flags;
    bool admin;
    std::string heading;
    std::vector<std::string> keys;
  };
  // With no flag record the note falls back to the scheduling flag's own key. With a record it
  // lists that record's two missing settings, and the heading turns plural.
  const std::vector<Case> cases{
      {{}, false, "Required setting: ", {"scheduled_passages"}},
      {{needs_two}, true, "Required settings: ", {"durable_tasks", "stations"}},
  };
  for (const auto& c : cases) {
    PanelApp p({.flags = c.flags, .scheduling_available = false, .is_admin = c.admin});
    const auto* radio = p.radio(1);
    ASSERT_NE(radio, nullptr);
    EXPECT_TRUE(radio->has_attr("disabled"));
    // The disabled radio points at the note by id, so the reason is tied to the control and not
    // just placed near it.
    EXPECT_EQ(radio->attr("aria-describedby"), "chat-schedule-unavailable-help");
    const auto* note = p.app.by_id("chat-schedule-unavailable-help");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->attr("role"), "note");
    const auto* small = find_all_by_tag(*note, "small").front();
    std::string expected = c.heading;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      if (i > 0) expected += ", ";
      // The labels come from the same lookup the product code offers, so rewording a setting
      // doesn't break this test; the heading and the separator are fixed here.
      expected += availability::feature_requirement(i18n::Lang::En, c.keys[i]).label;
    }
    EXPECT_EQ(small->text_content(), expected);
    // Each setting is in an element of its own, which the flat text above can't show.
    EXPECT_EQ(find_all_by_tag(*small, "b").size(), c.keys.size());
    const auto* link = within(note).by_role("link", "Open Chat settings");
    // An administrator gets a link to the settings, others get the advice to ask one. The two
    // checks together demand exactly one of them.
    EXPECT_EQ(link != nullptr, c.admin);
    if (link) {
      EXPECT_EQ(link->attr("href"), "/console/chat");
    }
    EXPECT_EQ(note->text_content().find("Ask an organisation administrator") != std::string::npos,
              !c.admin);
  }
  // With scheduling available, no note and the radio is enabled.
  PanelApp p;
  EXPECT_EQ(p.app.by_id("chat-schedule-unavailable-help"), nullptr);
  EXPECT_FALSE(p.radio(1)->has_attr("disabled"));
  EXPECT_FALSE(p.radio(1)->has_attr("aria-describedby"));
}

TEST(TaskPanel, ScheduleErrorPrecedence) {
  // Also handed to the panel as its clock, so each instant in the table is measured from this
  // value and not from the real time.
  constexpr std::int64_t now = 1'800'000'000'000;
  constexpr std::int64_t day = 86'400'000;
  struct Case {
    const char* what;
    std::string environment;
    std::optional<std::string> schedule_error;
    std::string local;
    std::optional<std::int64_t> at;
    bool parsing;
    std::vector<std::string> shown;
  };
  const std::string unattested = api::environment_key("s1", "c1");
  // The order tested is missing policy, then the check's own error, then the range of the instant.
  // The first row has both a missing policy and an error and shows just the policy text. For the
  // range, 10 seconds ahead is too soon and 31 seconds passes; one day passes and 367 days is too
  // far.
  const std::vector<Case> cases{
      {"no policy first",
       unattested,
       "bad",
       "2027-01-01T10:00",
       std::nullopt,
       false,
       {std::string(kNoPolicy)}},
      {"unknown key has no policy",
       "station:x:chamber:y",
       std::nullopt,
       "",
       std::nullopt,
       false,
       {std::string(kNoPolicy)}},
      {"the check's error",
       "cloud",
       "Refused by the check",
       "2027-01-01T10:00",
       std::nullopt,
       false,
       {"Refused by the check"}},
      {"too soon",
       "cloud",
       std::nullopt,
       "2027-01-01T10:00",
       now + 10'000,
       false,
       {std::string(kExactTime)}},
      {"too far",
       "cloud",
       std::nullopt,
       "2027-01-01T10:00",
       now + 367 * day,
       false,
       {std::string(kExactTime)}},
      {"still resolving", "cloud", std::nullopt, "2027-01-01T10:00", std::nullopt, true, {}},
      {"nothing typed", "cloud", std::nullopt, "", std::nullopt, false, {}},
      {"in range", "cloud", std::nullopt, "2027-01-01T10:00", now + day, false, {}},
      {"attested Station",
       api::environment_key("s2", "c2"),
       std::nullopt,
       "2027-01-01T10:00",
       now + 31'000,
       false,
       {}},
  };
  for (const auto& c : cases) {
    PanelApp p(
        {.environments = {environment("s1", "c1"), environment("s2", "c2", true)}, .now_ms = now});
    // The cells are written directly, so each row can hold combinations that typing wouldn't
    // easily produce, such as a text with no instant and no check running.
    p.set(p.cells().environment_key, c.environment);
    p.set(p.cells().schedule_later, true);
    p.set(p.cells().schedule_local_text, c.local);
    p.set(p.cells().not_before_ms, c.at);
    p.set(p.cells().schedule_parsing, c.parsing);
    p.set(p.cells().schedule_error, c.schedule_error);
    // Compares the full list, so a second message below the expected one fails too.
    EXPECT_EQ(p.inline_errors(), c.shown) << c.what;
  }
}

struct ParseTest : ::testing::Test {
  PanelApp p;
  // The time input is in the DOM only after a later start is chosen, so each test in this group
  // needs this step first.
  void SetUp() override { p.app.change(p.radio(1), "", true); }
  void answer(std::optional<ScriptResult> reply) {
    // The reply is captured by value because the handler runs after this call has returned. An
    // empty optional leaves the script unanswered, and the test can finish it by id later.
    p.app.dom().on_script([reply](const ScriptCall&) { return reply; });
  }
  void enter(std::string value) { p.app.change(p.named("task_schedule_at"), std::move(value)); }
  std::size_t parse_scripts() const {
    std::size_t n = 0;
    // The page may run other scripts too, so the check is recognised by a number in its text. If
    // the script loses that number, the counts here drop to zero.
    for (const auto& s : p.app.dom().scripts())
      if (s.script.find("108000000") != std::string::npos) ++n;
    return n;
  }
};

TEST_F(ParseTest, AResolvedTimeFillsTheInstantAndZone) {
  // The instant is one day after the panel's clock: 1,800,000,000,000 + 86,400,000. It is in
  // range, so no message is expected at the end.
  answer(ScriptResult(R"({"ok":1800086400000,"zone":"Europe/Paris"})"));
  enter("2027-01-16T10:00");
  const auto* call = p.app.dom().find_script("108000000");
  ASSERT_NE(call, nullptr);
  EXPECT_NE(call->script.find(kEarliestStartScript), std::string::npos);
  // The argument is JSON, so the quotes are part of it.
  EXPECT_EQ(call->arg, R"("2027-01-16T10:00")");
  EXPECT_EQ(p.cells().schedule_local_text.peek(), "2027-01-16T10:00");
  EXPECT_EQ(p.cells().not_before_ms.peek(), 1'800'086'400'000);
  EXPECT_EQ(p.cells().schedule_time_zone.peek(), "Europe/Paris");
  EXPECT_FALSE(p.cells().schedule_parsing.peek());
  // The zone from the reply is added to the note in brackets.
  EXPECT_EQ(p.app.by_id("chat-task-schedule-time-note")->text_content(),
            "Your local time. Ambiguous daylight-saving times are refused. (Europe/Paris)");
  EXPECT_TRUE(p.inline_errors().empty());
}

TEST_F(ParseTest, RefusedRepliesShowTheScheduleMessage) {
  // Besides the two refusals, these are replies that can't be used: a fraction, 2^63 (one above
  // the largest signed 64-bit value), a bare null, and a script that failed to run. All must end
  // with the same message and no instant.
  const std::vector<ScriptResult> replies{
      ScriptResult(R"({"error":"missing"})"),
      ScriptResult(R"({"error":"ambiguous"})"),
      ScriptResult(R"({"ok":1.5,"zone":"UTC"})"),
      ScriptResult(R"({"ok":9223372036854775808})"),
      ScriptResult("null"),
      std::unexpected(ScriptError{"page gone"}),
  };
  for (const auto& reply : replies) {
    // Each reply gets its own panel, so a message left by the reply before can't make the next one
    // pass.
    PanelApp fresh;
    fresh.app.change(fresh.radio(1), "", true);
    fresh.app.dom().on_script([reply](const ScriptCall&) { return std::optional(reply); });
    // An old instant is planted to prove that a refused reply removes it. Left in place, it could
    // pass for the start of a time that was refused.
    fresh.set(fresh.cells().not_before_ms, std::optional<std::int64_t>(5));
    fresh.app.change(fresh.named("task_schedule_at"), "2026-03-29T02:30");
    EXPECT_FALSE(fresh.cells().not_before_ms.peek().has_value());
    EXPECT_FALSE(fresh.cells().schedule_parsing.peek());
    // On a mismatch this prints the reply text, or the script error's message when there is no
    // reply.
    EXPECT_EQ(fresh.inline_errors(), std::vector<std::string>{std::string(kExactTime)})
        << (reply ? *reply : reply.error().message);
  }
}

TEST_F(ParseTest, ABlankValueRunsNoCheck) {
  answer(std::nullopt);
  // Leftovers of an earlier entry. A blank value must clear both the error and the instant without
  // asking the page.
  p.set(p.cells().schedule_error, std::optional<std::string>("old"));
  p.set(p.cells().not_before_ms, std::optional<std::int64_t>(5));
  for (const char* blank : {"  ", ""}) {
    enter(blank);
    EXPECT_EQ(parse_scripts(), 0u);
    EXPECT_FALSE(p.cells().schedule_parsing.peek());
    EXPECT_FALSE(p.cells().not_before_ms.peek().has_value());
    EXPECT_FALSE(p.cells().schedule_error.peek().has_value());
  }
  EXPECT_TRUE(p.inline_errors().empty());  // a cleared input shows nothing
}

TEST_F(ParseTest, AStaleReplyIsDropped) {
  // With no automatic answer both checks stay open together, which is what lets the test choose
  // the order of the replies.
  answer(std::nullopt);  // replies come when the test says
  enter("2027-01-16T10:00");
  enter("2027-01-17T10:00");
  ASSERT_EQ(parse_scripts(), 2u);
  // Scripts are listed in the order they were started, so the last two are the two checks. The
  // count asserted above makes this index valid.
  const auto first = p.app.dom().scripts()[p.app.dom().scripts().size() - 2].id;
  const auto second = p.app.dom().scripts().back().id;
  EXPECT_TRUE(p.cells().schedule_parsing.peek());
  EXPECT_TRUE(p.inline_errors().empty());  // nothing about the time while resolving

  // The newer check answers first and the older one after it. The older reply must not overwrite
  // the later instant, which would give a start the input no longer shows.
  p.app.dom().finish_script(second, ScriptResult(R"({"ok":1800172800000,"zone":"UTC"})"));
  p.app.settle();
  p.app.dom().finish_script(first, ScriptResult(R"({"ok":1800086400000,"zone":"UTC"})"));
  p.app.settle();
  EXPECT_EQ(p.cells().not_before_ms.peek(), 1'800'172'800'000);
  EXPECT_FALSE(p.cells().schedule_parsing.peek());
}

TEST_F(ParseTest, AnOlderReplyArrivingFirstLeavesTheCheckRunning) {
  answer(std::nullopt);
  enter("2027-01-16T10:00");
  enter("2027-01-17T10:00");
  const auto first = p.app.dom().scripts()[p.app.dom().scripts().size() - 2].id;
  // A refusal of the replaced time says nothing about the current one. Taking it would end the
  // running state and show an error while the newer check is still open.
  p.app.dom().finish_script(first, ScriptResult(R"({"error":"ambiguous"})"));
  p.app.settle();
  EXPECT_TRUE(p.cells().schedule_parsing.peek());
  EXPECT_FALSE(p.cells().not_before_ms.peek().has_value());
  EXPECT_FALSE(p.cells().schedule_error.peek().has_value());
}

TEST_F(ParseTest, ACheckCutOffByHidingThePanelRunsAgainWhenItReturns) {
  answer(std::nullopt);
  enter("2027-01-16T10:00");
  const auto cut_off = p.app.dom().scripts().back().id;
  p.change_setup([](PanelSetup& s) { s.show_panel = false; });
  // The reply comes while no panel is there to take it, so it changes nothing. The parsing flag
  // lives in the host's cells and stays set, which marks the check as unfinished.
  p.app.dom().finish_script(cut_off, ScriptResult(R"({"ok":1800086400000,"zone":"UTC"})"));
  p.app.settle();
  EXPECT_TRUE(p.cells().schedule_parsing.peek());

  p.change_setup([](PanelSetup& s) { s.show_panel = true; });
  // On return the panel finds the check unfinished and starts a second one from the stored local
  // text, without the user typing again. Without this the flag would stay set for good.
  ASSERT_EQ(parse_scripts(), 2u);
  EXPECT_EQ(p.app.dom().scripts().back().arg, R"("2027-01-16T10:00")");
  p.app.dom().finish_script(p.app.dom().scripts().back().id,
                            ScriptResult(R"({"ok":1800086400000,"zone":"UTC"})"));
  p.app.settle();
  EXPECT_EQ(p.cells().not_before_ms.peek(), 1'800'086'400'000);
  EXPECT_FALSE(p.cells().schedule_parsing.peek());
}

TEST(TaskPanel, SkillPickerAndLoadError) {
  struct Case {
    const char* what;
    chat::LoadedList<api::SelectableSkillView> skills;
    bool one_selected;
    bool picker;
    std::vector<std::string> errors;
  };
  const auto offered = skill("a", {api::environment_key("s1", "c1")});
  // The picker shows when there is a Skill to offer or one already selected, so a failed load
  // doesn't hide an existing selection. No environment is set up here, so the selected Skill also
  // brings the compatibility note, which comes after the load error.
  const std::vector<Case> cases{
      {"still loading", loading<api::SelectableSkillView>(), false, false, {}},
      {"empty answer", loaded<api::SelectableSkillView>(), false, false, {}},
      {"offered", loaded(std::vector{offered}), false, true, {}},
      {"failed",
       failed<api::SelectableSkillView>("boom"),
       false,
       false,
       {"Skills could not be loaded: boom"}},
      {"failed with a selection",
       failed<api::SelectableSkillView>("boom"),
       true,
       true,
       {"Skills could not be loaded: boom",
        "Choose a compatible Station and Chamber before reviewing this Task."}},
  };
  for (const auto& c : cases) {
    PanelApp p({.skills = c.skills});
    // Selected through the cell, because a failed list offers nothing to click.
    if (c.one_selected) p.set(p.cells().selected_skills, std::vector{offered});
    EXPECT_EQ(find_all_by_class(p.app.dom().body(), "chat-skill-picker").size(), c.picker ? 1u : 0u)
        << c.what;
    EXPECT_EQ(p.inline_errors(), c.errors) << c.what;
  }
}

TEST(TaskPanel, SkillCompatibilityNotes) {
  const std::string a = api::environment_key("s1", "c1");
  const std::string b = api::environment_key("s2", "c2");
  struct Case {
    const char* what;
    std::vector<api::SelectableSkillView> selected;
    std::string environment;
    std::vector<std::string> errors;
    std::string role;
  };
  // Two different problems: with a common place available, choosing it solves the matter and the
  // role is "status"; with none, no choice of environment helps and it is "alert". In "no overlap"
  // the chosen place suits the first Skill, but the sets {a} and {b} share nothing, so the message
  // is about the Skills.
  const std::vector<Case> cases{
      {"fits", {skill("x", {a})}, a, {}, ""},
      {"cloud with a Skill",
       {skill("x", {a})},
       "cloud",
       {"Choose a compatible Station and Chamber before reviewing this Task."},
       "status"},
      {"compatible nowhere",
       {skill("x", {})},
       "cloud",
       {"The selected Skills have no common eligible Station and Chamber."},
       "alert"},
      {"no overlap",
       {skill("x", {a}), skill("y", {b})},
       a,
       {"The selected Skills have no common eligible Station and Chamber."},
       "alert"},
  };
  for (const auto& c : cases) {
    // Both places are eligible in each case, so a missing match comes from the Skills and not from
    // a short list.
    PanelApp p({.environments = {environment("s1", "c1"), environment("s2", "c2")}});
    p.set(p.cells().selected_skills, c.selected);
    p.set(p.cells().environment_key, c.environment);
    EXPECT_EQ(p.inline_errors(), c.errors) << c.what;
    // The row without errors has no element to read, and front() on an empty result is undefined.
    if (!c.role.empty()) {
      EXPECT_EQ(
          find_all_by_class(p.app.dom().body(), "chat-task-inline-error").front()->attr("role"),
          c.role)
          << c.what;
    }
  }
}

TEST(TaskPanel, SourcePickerOnlyWithKnowledge) {
  PanelApp none;
  EXPECT_TRUE(find_all_by_class(none.app.dom().body(), "chat-source-picker").empty());
  EXPECT_EQ(summary_value(none, "Sources"), "No Sources selected");

  PanelApp p({.knowledge = {document("d1", "Plan.pdf"), document("d2", "Notes.md")}});
  const auto* picker = find_all_by_class(p.app.dom().body(), "chat-source-picker").front();
  EXPECT_EQ(find_all_by_tag(*picker, "summary").front()->text_content(), "Sources");
  p.app.change(p.app.by_label("Notes.md"), "d2", true);
  p.app.change(p.app.by_label("Plan.pdf"), "d1", true);
  // The ids are kept in the order they were picked, not in the order of the list, where "d1" comes
  // first.
  EXPECT_EQ(p.cells().selected_source_ids.peek(), (std::vector<std::string>{"d2", "d1"}));
  EXPECT_EQ(summary_value(p, "Sources"), "2 selected");
  // Unticking removes that one id and leaves the rest as they were.
  p.app.change(p.app.by_label("Notes.md"), "d2", false);
  EXPECT_EQ(p.cells().selected_source_ids.peek(), std::vector<std::string>{"d1"});
}

TEST(TaskPanel, LocalModelNote) {
  const std::string note =
      "This local model belongs to another Station or Chamber. Choose an available model before "
      "review.";
  // No environment is set up, so a model id of the "station-local/" kind can't belong to the
  // chosen place.
  PanelApp p({.selected_model = "station-local/abc"});
  EXPECT_EQ(p.inline_errors(), std::vector<std::string>{note});
  // Changed through its own signal; the setup's model is read just once, when the host is mounted.
  p.set(*p.handles.selected_model, std::string("mistral/mistral-small-latest"));
  EXPECT_TRUE(p.inline_errors().empty());
}

TEST(TaskPanel, TranslatedLabels) {
  // The language travels through the setup into the view, so the texts are looked up as a French
  // user would see them.
  PanelApp p({.lang = i18n::Lang::Fr});
  EXPECT_NE(p.app.by_text("Limites de la Tâche"), nullptr);
  EXPECT_NE(p.app.by_text("Horaire"), nullptr);
  EXPECT_NE(p.app.by_text("Planifier plus tard"), nullptr);
}

}  // namespace task_panel_test
}  // namespace tarno::ui::chat
