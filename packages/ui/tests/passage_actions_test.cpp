// The Passage page's callbacks over fake calls: what each request carries,
// the busy and error cells around it, reloads, the two-step arming with the
// fake clock, and the local refusals that send nothing.

#include "ui/chat/passage_page/passage_actions.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "passage_actions_fakes.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_details/passage_details_copy.hpp"

namespace tarno::ui::chat {
namespace passage_actions_test {

using namespace tarno::reactive;
using Cells = PassagePageCells;
using ErrorCell = Signal<std::optional<std::string>>;

// Members are built in order, so the service, language and seen record exist before app, whose
// props hold pointers to them, and they outlive it on teardown. Keep app last.
struct Harness {
  testing::PassageChangeCalls service;
  Signal<i18n::Lang> lang{i18n::Lang::En};
  testing::PassageActionsSeen seen;
  TestApp app{component(testing::passage_actions_host,
                        testing::PassageActionsHostProps{&service, &lang, &seen})};

  // Dereferences a pointer that the host component fills in while app is being constructed, so the
  // tests can call this right after creating a Harness without a settle.
  const Cells& cells() const { return *seen.cells; }
  // Gives the callbacks of the latest render. It is a reference into the list of renders, so tests
  // that settle in between call it again instead of holding on to an old one.
  const PassageActions& actions() const { return seen.renders.back(); }
};

// A 409 answer whose message is also the exact text the error cells are expected to show, so the
// tests can compare against "Passage changed" directly.
api::ServiceCallError refused() {
  return api::ServiceCallError::server("Passage changed", 409);
}

// The key is `prefix` and then the clock's milliseconds during the call, in
// plain decimal.
void expect_key(const std::string& key, std::string_view prefix, std::int64_t before,
                std::int64_t after) {
  // This check has to come first: substr throws when the key is shorter than the prefix. A failed
  // ASSERT leaves this helper only, and the calling test goes on.
  ASSERT_TRUE(key.starts_with(prefix)) << key;
  const std::string_view digits = std::string_view(key).substr(prefix.size());
  ASSERT_FALSE(digits.empty());
  // from_chars accepts leading zeros, so "0123" would parse without complaint; they are ruled out
  // here.
  EXPECT_NE(digits.front(), '0') << key;
  std::int64_t ms = -1;
  // from_chars stops at the first character that is not a digit and still reports success. For
  // "123x" it yields 123 with end at the x, which is why end is compared with the end of the text
  // as well.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
  ASSERT_EQ(ec, std::errc()) << key;
  ASSERT_EQ(end, digits.data() + digits.size()) << key;
  // Both bounds are inclusive because before, the key and after can all fall in the same
  // millisecond.
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
}

// One callback family: how to start it, its cells, and how to answer it.
struct Family {
  // Used as the trace label, so a failure inside the shared loops names the family it belongs to.
  std::string name;
  // Also takes the cells, since a family may have to fill in a field before its callback will send
  // anything.
  std::function<void(const PassageActions&, const Cells&)> start;
  // A pointer to member, not to one signal: the loops build a new Harness for each family and pick
  // the cell out of it with c.*f.busy.
  Signal<bool> Cells::*busy;
  ErrorCell Cells::*error;
  // Number of requests that reached the fake service, which tells a dropped call from a sent one.
  std::function<int(testing::PassageChangeCalls&)> sent;
  std::function<void(testing::PassageChangeCalls&)> succeed;
  std::function<void(testing::PassageChangeCalls&)> fail;
  // Expected reload_counter after one success: 1 where the request changes the Passage or its
  // recovery, 0 for the export, which changes nothing on the page.
  std::uint64_t reloads;
};

// One row per kind of request. Lifecycle and schedule name the same two action cells, and the two
// recovery rows share theirs; each row still runs on its own Harness, so the sharing does not show
// here but in the tests further down.
std::vector<Family> families() {
  using S = testing::PassageChangeCalls;
  return {
      {"lifecycle",
       [](const PassageActions& a, const Cells&) { a.run_passage_action("pause", "running"); },
       &Cells::action_busy, &Cells::action_error, [](S& s) { return s.action.calls; },
       [](S& s) { s.action.answer(api::PassageView{}); },
       [](S& s) { s.action.answer(std::unexpected(refused())); }, 1},
      {"schedule", [](const PassageActions& a, const Cells&) { a.cancel_schedule(3, "h"); },
       &Cells::action_busy, &Cells::action_error, [](S& s) { return s.schedule.calls; },
       [](S& s) { s.schedule.answer(api::PassageScheduleRevisionView{}); },
       [](S& s) { s.schedule.answer(std::unexpected(refused())); }, 1},
      {"verification",
       [](const PassageActions& a, const Cells& c) {
         // A blank summary is refused before any request is made, and a success empties the field,
         // so the summary is set again on each start.
         c.verification_summary.set("checked");
         a.submit_verification("ch", "crit", "passed");
       },
       &Cells::verification_busy, &Cells::verification_error,
       [](S& s) { return s.verification.calls; },
       [](S& s) { s.verification.answer(api::PassageView{}); },
       [](S& s) { s.verification.answer(std::unexpected(refused())); }, 1},
      {"export", [](const PassageActions& a, const Cells&) { a.export_seal(); },
       &Cells::seal_export_busy, &Cells::seal_export_error, [](S& s) { return s.seal.calls; },
       [](S& s) {
         // A file name and its content; the download itself is checked in the seal export test.
         s.seal.answer(api::PortableSealExportView{"seal.json", "{}"});
       },
       [](S& s) { s.seal.answer(std::unexpected(refused())); }, 0},
      {"recovery request",
       [](const PassageActions& a, const Cells&) { a.request_recovery("p1", {"c1"}); },
       &Cells::recovery_busy, &Cells::recovery_error, [](S& s) { return s.create_recovery.calls; },
       [](S& s) { s.create_recovery.answer(api::PassageRecoveryView{}); },
       [](S& s) { s.create_recovery.answer(std::unexpected(refused())); }, 1},
      {"recovery cancellation",
       [](const PassageActions& a, const Cells&) { a.cancel_recovery("p1", "r1", "rh"); },
       &Cells::recovery_busy, &Cells::recovery_error, [](S& s) { return s.cancel_recovery.calls; },
       [](S& s) { s.cancel_recovery.answer(api::PassageRecoveryView{}); },
       [](S& s) { s.cancel_recovery.answer(std::unexpected(refused())); }, 1},
  };
}

// Starts a request over an old error, starts it again while the first is unanswered, then answers
// once. The error must go when the request starts, not when it succeeds.
TEST(PassageActions, EachRequestHoldsItsBusyCellDropsSecondCallsAndReloadsOnSuccess) {
  for (const auto& f : families()) {
    SCOPED_TRACE(f.name);
    // A new Harness per family keeps call counts and reload_counter starting from zero.
    Harness t;
    const auto& c = t.cells();
    (c.*f.error).set("earlier failure");
    t.app.settle();

    f.start(t.actions(), c);
    t.app.settle();
    // No answer has been given yet, so the request is still in flight and its busy cell must be
    // held.
    EXPECT_TRUE((c.*f.busy).peek());
    EXPECT_EQ((c.*f.error).peek(), std::nullopt);
    f.start(t.actions(), c);  // dropped, not queued
    t.app.settle();
    EXPECT_EQ(f.sent(t.service), 1);

    f.succeed(t.service);
    t.app.settle();
    EXPECT_FALSE((c.*f.busy).peek());
    EXPECT_EQ((c.*f.error).peek(), std::nullopt);
    EXPECT_EQ(c.reload_counter.peek(), f.reloads);
    // Counted again after the answer: a second call that had been queued would be sent once the
    // busy cell is released, making this 2.
    EXPECT_EQ(f.sent(t.service), 1);
  }
}

// The second start doubles as proof that a failure releases the busy cell: if it were still held,
// the call would be dropped and the old error would stay in place.
TEST(PassageActions, AFailureShowsTheCleanedErrorAndDoesNotReload) {
  for (const auto& f : families()) {
    SCOPED_TRACE(f.name);
    Harness t;
    const auto& c = t.cells();
    f.start(t.actions(), c);
    t.app.settle();
    f.fail(t.service);
    t.app.settle();
    EXPECT_FALSE((c.*f.busy).peek());
    EXPECT_EQ((c.*f.error).peek(), "Passage changed");
    EXPECT_EQ(c.reload_counter.peek(), 0u);

    // The next accepted call clears it; a success keeps it cleared.
    f.start(t.actions(), c);
    t.app.settle();
    EXPECT_EQ((c.*f.error).peek(), std::nullopt);
    f.succeed(t.service);
    t.app.settle();
    EXPECT_EQ((c.*f.error).peek(), std::nullopt);
  }
}

// The expected state is passed through as given, including when there is none, as for "resume".
// The key names Passage and action, so "pause" on p1 gives "passage:p1:pause:" followed by the
// milliseconds.
TEST(PassageActions, LifecycleRequestsCarryTheActionExpectedStateAndKey) {
  struct Case {
    std::string action;
    std::optional<std::string> expected;
  };
  for (const auto& [action, expected] : std::vector<Case>{{"pause", "running"},
                                                          {"resume", std::nullopt},
                                                          {"cancel", "paused"},
                                                          {"rollback", "failed"}}) {
    SCOPED_TRACE(action);
    Harness t;
    // The two clock readings enclose the callback alone and not the settle after it, so the key
    // has to be made during the call itself.
    const auto before = wall_clock_ms();
    t.actions().run_passage_action(action, expected);
    const auto after = wall_clock_ms();
    t.app.settle();
    ASSERT_EQ(t.service.action_args.size(), 1u);
    // Unpacked by position, so the names here must follow the order in which the fake records its
    // arguments.
    const auto& [id, sent_action, sent_expected, revision, key] = t.service.action_args[0];
    EXPECT_EQ(id, "p1");
    EXPECT_EQ(sent_action, action);
    EXPECT_EQ(sent_expected, expected);
    EXPECT_EQ(revision, std::nullopt);
    expect_key(key, "passage:p1:" + action + ":", before, after);
  }
}

// The busy cells are the only lock between requests: two callbacks exclude each other when they
// share a cell, and run side by side when they do not. Both directions are tried, the action
// blocking the cancellation and then the cancellation blocking an action.
TEST(PassageActions, ScheduleCancellationSharesTheActionCellOtherFamiliesRunAlongside) {
  Harness t;
  const auto& c = t.cells();
  const auto& a = t.actions();
  a.run_passage_action("pause", "running");
  a.cancel_schedule(7, "schedule-hash");  // blocked by the running action
  c.verification_summary.set("looked at the output");
  a.submit_verification("ch", "crit", "passed");
  a.export_seal();
  a.request_recovery("p1", {"c1"});
  t.app.settle();
  EXPECT_EQ(t.service.schedule.calls, 0);
  EXPECT_EQ(t.service.verification.calls, 1);
  EXPECT_EQ(t.service.seal.calls, 1);
  EXPECT_EQ(t.service.create_recovery.calls, 1);

  // The refusal frees the shared busy cell and leaves an error in the shared error cell, which the
  // cancellation below must then clear.
  t.service.action.answer(std::unexpected(refused()));
  t.app.settle();
  const auto before = wall_clock_ms();
  t.actions().cancel_schedule(7, "schedule-hash");
  const auto after = wall_clock_ms();
  t.actions().run_passage_action("resume", std::nullopt);  // blocked by the cancellation
  t.app.settle();
  // Still the one "pause" from the start; the "resume" was dropped.
  EXPECT_EQ(t.service.action.calls, 1);
  ASSERT_EQ(t.service.schedule_args.size(), 1u);
  const auto& [id, revision, input] = t.service.schedule_args[0];
  EXPECT_EQ(id, "p1");
  EXPECT_EQ(revision, 7u);
  EXPECT_EQ(input.expected_hash, "schedule-hash");
  expect_key(input.idempotency_key, "passage-schedule-cancel:", before, after);
  EXPECT_EQ(c.action_error.peek(), std::nullopt);  // the shared error cell, cleared

  // Another family's success leaves this family's error alone.
  t.service.schedule.answer(std::unexpected(refused()));
  t.app.settle();
  t.service.verification.answer(api::PassageView{});
  t.app.settle();
  EXPECT_EQ(c.action_error.peek(), "Passage changed");
  // The one reload comes from the verification. The two refusals add none, and the export and
  // recovery requests are still unanswered.
  EXPECT_EQ(c.reload_counter.peek(), 1u);
}

// The arming lasts 3000 ms: at 2999 it still holds, and one millisecond later it is gone. Arming
// sends nothing by itself, and neither does its expiry.
TEST(PassageActions, ArmingEndsAfterTheDelayUnlessReplaced) {
  Harness t;
  const auto& c = t.cells();
  t.actions().arm_action("cancel");
  t.app.settle();
  EXPECT_EQ(c.armed_action.peek(), "cancel");
  t.app.advance(std::chrono::milliseconds(2999));
  EXPECT_EQ(c.armed_action.peek(), "cancel");
  t.app.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(c.armed_action.peek(), std::nullopt);
  EXPECT_EQ(t.service.action.calls, 0);
}

// Cancel is armed at 0 ms and rollback at 1000 ms. At 3000 ms the first arming would run out, but
// it must not clear the newer one, which lasts until 4000 ms.
TEST(PassageActions, ArmingRollbackRightAfterCancelOutlivesTheCancelTimer) {
  Harness t;
  const auto& c = t.cells();
  t.actions().arm_action("cancel");
  t.app.advance(std::chrono::milliseconds(1000));
  t.actions().arm_action("rollback");
  t.app.settle();
  EXPECT_EQ(c.armed_action.peek(), "rollback");
  t.app.advance(std::chrono::milliseconds(2000));  // the cancel timer ends here
  EXPECT_EQ(c.armed_action.peek(), "rollback");
  t.app.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(c.armed_action.peek(), std::nullopt);
}

// A refusal sets the error without taking the busy cell or calling the service, and leaves the
// field as typed.
TEST(PassageActions, ABlankSummaryIsRefusedLocally) {
  // The last entry holds a no-break space, an ideographic space and a line separator, so blank
  // means more than ASCII whitespace.
  for (const std::string summary : {"", "   ", "\n\t ", "\u00a0\u3000\u2028"}) {
    SCOPED_TRACE(summary);
    Harness t;
    const auto& c = t.cells();
    c.verification_summary.set(summary);
    t.actions().submit_verification("ch", "crit", "passed");
    t.app.settle();
    EXPECT_EQ(c.verification_error.peek(),
              "Add a verification summary before recording your decision.");
    EXPECT_FALSE(c.verification_busy.peek());
    EXPECT_EQ(t.service.verification.calls, 0);
    EXPECT_EQ(c.verification_summary.peek(), summary);
  }
  // The summary is never set here, so the field still has its initial value, which must count as
  // blank too.
  Harness t;
  // The language changes after the first render, so the refusal has to use the language current at
  // the call and not the one the page was mounted with.
  t.lang.set(i18n::Lang::Fr);
  t.app.settle();
  t.actions().submit_verification("ch", "crit", "failed");
  t.app.settle();
  EXPECT_EQ(t.cells().verification_error.peek(),
            std::string(passage_details_copy::FR[passage_details_copy::summary_needed]));
}

// Trimming removes whitespace at both ends, the no-break space included, but keeps the line break
// between the two lines of text.
TEST(PassageActions, VerificationSendsTheTrimmedSummaryAndClearsItOnSuccess) {
  Harness t;
  const auto& c = t.cells();
  // There is no settle between setting the field and submitting, so the callback must read the
  // cell when it is called and not a value kept from the last render.
  c.verification_summary.set(" \r\n\u00a0Checked the diff\nand the logs.\t\n ");
  const auto before = wall_clock_ms();
  t.actions().submit_verification("contract-hash", "criterion-1", "failed");
  const auto after = wall_clock_ms();
  t.app.settle();
  ASSERT_EQ(t.service.verification_args.size(), 1u);
  const auto& [id, input] = t.service.verification_args[0];
  EXPECT_EQ(id, "p1");
  EXPECT_EQ(input.contract_hash, "contract-hash");
  EXPECT_EQ(input.criterion_id, "criterion-1");
  EXPECT_EQ(input.outcome, "failed");
  EXPECT_EQ(input.summary, "Checked the diff\nand the logs.");
  EXPECT_EQ(input.evidence_hash, std::nullopt);
  expect_key(input.idempotency_key, "human-verification:", before, after);

  t.service.verification.answer(api::PassageView{});
  t.app.settle();
  // Emptied by the success; the failure test that follows shows the text surviving a refusal.
  EXPECT_EQ(c.verification_summary.peek(), "");
}

// The field keeps its outer spaces: trimming applies to what is sent and is not written back, so
// the user can retry with the text as typed.
TEST(PassageActions, AFailedVerificationKeepsTheTypedSummary) {
  Harness t;
  const auto& c = t.cells();
  c.verification_summary.set(" all good ");
  t.actions().submit_verification("ch", "crit", "passed");
  t.app.settle();
  t.service.verification.answer(std::unexpected(refused()));
  t.app.settle();
  EXPECT_EQ(c.verification_summary.peek(), " all good ");
  EXPECT_EQ(c.verification_error.peek(), "Passage changed");
}

TEST(PassageActions, SealExportDownloadsTheFileWithoutReloading) {
  Harness t;
  t.actions().export_seal();
  t.app.settle();
  EXPECT_EQ(t.service.seal_args, std::vector<std::string>{"p1"});
  EXPECT_TRUE(t.cells().seal_export_busy.peek());
  t.service.seal.answer(api::PortableSealExportView{"passage-p1.seal.json", R"({"seal":1})"});
  t.app.settle();
  // The download runs as a script in the page, found here by a piece of its text; received holds
  // what was sent to that script.
  const auto* download = t.app.dom().find_script("createObjectURL");
  ASSERT_NE(download, nullptr);
  ASSERT_EQ(download->received.size(), 1u);
  // Compared as parsed JSON, so spacing does not matter. The content must arrive as a string
  // inside the array, not as a nested object.
  EXPECT_EQ(nlohmann::json::parse(download->received[0]),
            nlohmann::json::array({"passage-p1.seal.json", R"({"seal":1})"}));
  EXPECT_EQ(t.cells().reload_counter.peek(), 0u);
  EXPECT_FALSE(t.cells().seal_export_busy.peek());
}

// Toggling a chosen entry removes it, and choosing it again puts it at the end instead of its old
// place: a, b, c, b leaves a, c, and another b gives a, c, b.
TEST(PassageActions, ToggledEntriesKeepTheOrderChosen) {
  Harness t;
  const auto& c = t.cells();
  // Four toggles run before one settle, so each must build on the result of the one before it.
  for (const char* id : {"a", "b", "c", "b"}) t.actions().toggle_change_selection(id);
  t.app.settle();
  EXPECT_EQ(c.selected_changes.peek(), (std::vector<std::string>{"a", "c"}));
  t.actions().toggle_change_selection("b");
  t.app.settle();
  EXPECT_EQ(c.selected_changes.peek(), (std::vector<std::string>{"a", "c", "b"}));
}

// An empty choice is ignored before the error is cleared, so the old message stays. The selection
// outlives a refusal, which allows a retry, and is emptied by a success.
TEST(PassageActions, RecoveryRequestSendsTheChosenEntriesAndClearsTheSelection) {
  Harness t;
  const auto& c = t.cells();
  c.recovery_error.set("earlier failure");
  t.actions().request_recovery("p1", {});  // nothing chosen: nothing happens
  t.app.settle();
  EXPECT_EQ(t.service.create_recovery.calls, 0);
  EXPECT_FALSE(c.recovery_busy.peek());
  EXPECT_EQ(c.recovery_error.peek(), "earlier failure");

  for (const char* id : {"c2", "c1"}) t.actions().toggle_change_selection(id);
  const auto before = wall_clock_ms();
  // The id differs from the page's own p1 to show that the request goes to the Passage given as
  // argument.
  t.actions().request_recovery("p2", {"c2", "c1"});
  const auto after = wall_clock_ms();
  t.app.settle();
  ASSERT_EQ(t.service.create_recovery_args.size(), 1u);
  const auto& [passage, input] = t.service.create_recovery_args[0];
  EXPECT_EQ(passage, "p2");
  // The entries go out in the order chosen, c2 before c1, not sorted.
  EXPECT_EQ(input.selected_entry_ids, (std::vector<std::string>{"c2", "c1"}));
  // Ten minutes: 10 × 60 × 1000 ms.
  EXPECT_EQ(input.expires_in_ms, 600000);
  expect_key(input.idempotency_key, "passage-recovery:", before, after);

  t.service.create_recovery.answer(std::unexpected(refused()));
  t.app.settle();
  EXPECT_EQ(c.selected_changes.peek(), (std::vector<std::string>{"c2", "c1"}));
  t.actions().request_recovery("p2", {"c2", "c1"});
  t.app.settle();
  t.service.create_recovery.answer(api::PassageRecoveryView{});
  t.app.settle();
  EXPECT_TRUE(c.selected_changes.peek().empty());
}

// The cancellation is left unanswered, so it still holds the recovery busy cell when the request
// follows; that request is dropped although it names an entry.
TEST(PassageActions, RecoveryCancellationSendsTheExpectedHash) {
  Harness t;
  t.actions().cancel_recovery("p1", "review-1", "review-hash");
  t.actions().request_recovery("p1", {"c1"});  // shares the busy cell
  t.app.settle();
  EXPECT_EQ(t.service.create_recovery.calls, 0);
  ASSERT_EQ(t.service.cancel_recovery_args.size(), 1u);
  const auto& [passage, review, input] = t.service.cancel_recovery_args[0];
  EXPECT_EQ(passage, "p1");
  EXPECT_EQ(review, "review-1");
  EXPECT_EQ(input.expected_review_hash, "review-hash");
}

// Selection, arming, a request and its answer each change cells, to make the host render again.
// Callbacks that compared unequal between renders would make components taking them as props look
// changed.
TEST(PassageActions, CallbacksKeepTheirIdentityAcrossRenders) {
  Harness t;
  t.actions().toggle_change_selection("a");
  t.actions().arm_action("cancel");
  t.app.settle();
  t.actions().run_passage_action("pause", "running");
  t.app.settle();
  t.service.action.answer(api::PassageView{});
  t.app.settle();
  // Without several renders the comparison below would hold trivially, with the first render
  // compared to itself.
  ASSERT_GT(t.seen.renders.size(), 2u);
  for (const auto& render : t.seen.renders) EXPECT_EQ(render, t.seen.renders.front());
}

}  // namespace passage_actions_test
}  // namespace tarno::ui::chat
