// The notification centre in the in-memory document, with the poll's service calls answered by
// the test and the fake clock: deep links open their page or raise the rejected-link alert, and
// the 12-second poll alerts once per new Gate or Passage state change.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/desktop_intent/desktop_intent.hpp"
#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/notifications/alert_sources.hpp"
#include "desktop/notifications/notification_context.hpp"
#include "json/value_tree.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::notifications {
namespace notification_center_test {

using namespace tarno::reactive;
using namespace std::chrono_literals;

// Shared by all fake Gates, so they differ only in their ids.
const std::string HASH = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Writes `n` as twelve hex digits after a fixed prefix: 10 ends in "00000000000a". The text has 36
// characters plus the terminator, and for the small numbers used here it sorts in the order of
// `n`, which the smaller-id test relies on.
std::string id_of(int n) {
  char id[37];
  std::snprintf(id, sizeof id, "3f2e1d0c-9b8a-4765-8432-%012x", n);
  return id;
}

// The Passage id is offset by 1000, so Gate 7 belongs to Passage 1007 and cannot be mistaken for
// the low-numbered passages.
api::GateView pending_gate(int n) {
  return api::GateView{json::Value(nlohmann::json{
      {"id", id_of(n)},
      {"status", "pending"},
      {"binding", {{"passage_id", id_of(1000 + n)}, {"action_hash", HASH}}}})};
}

api::PassageView passage(int n, std::string state) {
  api::PassageView p;
  p.id = id_of(n);
  p.state = std::move(state);
  return p;
}

// Holds the answers the next poll will get; a test changes them between cycles. `calls` counts
// both kinds of request, so a full cycle adds two.
struct FakePoll {
  api::CallResult<std::vector<api::PassageView>> passages = std::vector<api::PassageView>{};
  api::CallResult<std::vector<api::GateView>> gates = std::vector<api::GateView>{};
  int calls = 0;
  std::vector<std::uint64_t> limits;

  // The lambdas keep `this` and read the fields when called, so this object must stay in place for
  // as long as the centre can poll.
  AlertPollCalls poll_calls() {
    return AlertPollCalls{
        .list_passages = [this](std::uint64_t limit) {
          ++calls;
          limits.push_back(limit);
          return ready_future(passages);
        },
        .assigned_gates = [this](std::uint64_t limit) {
          ++calls;
          limits.push_back(limit);
          return ready_future(gates);
        },
    };
  }
};

// Filled by the harness while it renders, so a test can change or read the contexts from outside
// the tree. Empty until the first mount.
struct Handles {
  std::optional<NotificationContext> notes;
  std::optional<desktop_intent::DesktopIntentContext> intents;
  std::optional<Signal<bool>> mounted;
  std::optional<Signal<ui::i18n::Lang>> lang;
};

// Equality compares the pointers and not what they point to, so new poll answers leave the props
// equal.
struct HarnessProps {
  FakePoll* poll;
  Handles* out;
  Router router;
  bool alerts_on;
  bool operator==(const HarnessProps&) const = default;
};

// Provides the contexts the centre needs and renders it below them. The signals belong to the
// harness, so they can still be read after `mounted` has taken the centre away.
Node harness(Scope& cx, const HarnessProps& p) {
  auto lang = ui::i18n::provide_console_lang(cx);
  auto intents = desktop_intent::provide_context(cx);
  auto& notes = provide_context(cx, NotificationContext{use_signal(cx, p.alerts_on), use_signal(cx, false),
                                                        use_signal(cx, std::optional<InAppAlert>{})});
  provide_context(cx, p.poll->poll_calls());
  provide_context(cx, p.router);
  auto mounted = use_signal(cx, true);
  *p.out = Handles{notes, intents, mounted, lang};
  return when(mounted.read(), component(desktop_notification_center));
}

std::vector<api::GateView> gates(std::initializer_list<int> ns) {
  std::vector<api::GateView> out;
  for (int n : ns) out.push_back(pending_gate(n));
  return out;
}

class NotificationCenter : public ::testing::Test {
 protected:
  // The link queue is shared by the whole process, so it is emptied first; a leftover link would
  // otherwise be opened by this mount.
  void mount(bool alerts_on) {
    while (desktop_intent::take_pending()) {
    }
    app.mount(component(harness, HarnessProps{&poll, &handles, router, alerts_on}));
  }
  // Some tests end with a link still queued, as the unmounting one does.
  void TearDown() override {
    while (desktop_intent::take_pending()) {
    }
  }
  // A rejected link is shown with the role "alert", a poll result with "status"; null means that
  // neither is on screen.
  const DomNode* alert() { return app.dom().by_role("alert") ? app.dom().by_role("alert") : app.dom().by_role("status"); }
  std::string title() {
    const auto* a = alert();
    if (a == nullptr) return "";
    const auto strong = find_all_by_tag(*a, "strong");
    return strong.empty() ? "" : strong[0]->text_content();
  }
  std::string path() { return router.path().peek(); }
  // One poll interval on the fake clock, with no real waiting.
  void cycle() { app.advance(12s); }

  FakePoll poll;
  Handles handles;
  // Starts on the activity page, so that a changed path shows that a link or an alert was opened.
  Router router{{"/chat/app/activity", "/chat/app/stations", "/chat/app/stations/:id",
                 "/chat/app/gates/:id", "/chat/app/passages/:id"},
                "/chat/app/activity"};
  // Declared last and so destroyed first, while the poll, the handles and the router it uses still
  // exist.
  TestApp app;
};

// Switching alerts off silences the poll, as the zero calls show, but not the answer to a link the
// user opened. There is nothing to open here, so Dismiss is the only button.
TEST_F(NotificationCenter, ARejectedLinkRaisesTheAlertEvenWithAlertsOff) {
  mount(false);
  desktop_intent::enqueue_url("tarno://gates/not-a-gate");
  app.settle();
  const auto* aside = app.dom().by_role("alert");
  ASSERT_NE(aside, nullptr);
  EXPECT_EQ(aside->tag, "aside");
  EXPECT_TRUE(aside->has_class("desktop-alert"));
  EXPECT_EQ(aside->attr("aria-live"), "assertive");
  EXPECT_EQ(title(), "Link not opened");
  const auto buttons = find_all_by_tag(*aside, "button");
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->text_content(), "Dismiss");
  EXPECT_EQ(buttons[0]->attr("aria-label"), "Dismiss");
  EXPECT_EQ(poll.calls, 0);
  app.click(buttons[0]);
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(NotificationCenter, ALinkWaitingBeforeMountOpensItsPageWithoutAnAlert) {
  while (desktop_intent::take_pending()) {
  }
  desktop_intent::enqueue_url("tarno://passages/" + id_of(5));
  // Mounted by hand because mount() would throw away the link that has to be waiting.
  app.mount(component(harness, HarnessProps{&poll, &handles, router, true}));
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(path(), "/chat/app/passages/" + id_of(5));
  ASSERT_TRUE(handles.intents->current.peek().has_value());
  EXPECT_EQ(desktop_intent::route(*handles.intents->current.peek()), "/chat/app/passages/" + id_of(5));
  EXPECT_NE(app.dom().scripts().size(), 0u);
  EXPECT_NE(app.dom().find_script("focusTarnoIntent(8)"), nullptr);

  // A later link, while mounted, goes the same way.
  desktop_intent::enqueue_url("tarno://stations/" + id_of(6));
  app.settle();
  EXPECT_EQ(desktop_intent::route(*handles.intents->current.peek()), "/chat/app/stations/" + id_of(6));
  EXPECT_EQ(path(), "/chat/app/stations/" + id_of(6));
  EXPECT_EQ(alert(), nullptr);
}

// The first poll runs on mounting, without moving the clock, and only records: Gates 1 to 3 raise
// nothing. In the next cycle 4 is the one unknown id and raises the alert.
TEST_F(NotificationCenter, TheFirstCycleRecordsAndANewGateAlertsOnce) {
  poll.gates = gates({1, 2, 3});
  mount(true);
  EXPECT_EQ(poll.calls, 2);
  EXPECT_EQ(poll.limits, (std::vector<std::uint64_t>{100, 100}));
  EXPECT_EQ(alert(), nullptr);

  poll.gates = gates({1, 2, 3, 4});
  cycle();
  EXPECT_EQ(poll.calls, 4);
  EXPECT_EQ(title(), "A Gate needs your review");
  EXPECT_EQ(app.dom().by_role("status")->attr("aria-live"), "polite");
  app.click(app.dom().by_role("button", "Dismiss"));
  cycle();
  EXPECT_EQ(alert(), nullptr);  // still pending, already seen
}

// The first cycle found no Gates, and that empty result is already a baseline, so 9 and 7 both
// count as new. The answer lists 9 first to show that the id decides and not the position.
TEST_F(NotificationCenter, TwoNewGatesGiveOneAlertForTheSmallerIdAndOpenIt) {
  mount(true);
  poll.gates = gates({9, 7});
  cycle();
  ASSERT_EQ(title(), "A Gate needs your review");
  app.click(app.dom().by_role("button", "Open"));
  EXPECT_EQ(alert(), nullptr);
  ASSERT_TRUE(handles.intents->current.peek().has_value());
  const auto& gate = std::get<desktop_intent::GateApprovalIntent>(*handles.intents->current.peek());
  EXPECT_EQ(gate.gate_id.to_string(), id_of(7));
  EXPECT_EQ(gate.passage_id.to_string(), id_of(1007));
  EXPECT_EQ(path(), "/chat/app/gates/" + id_of(7));
  EXPECT_NE(app.dom().find_script("focusTarnoIntent"), nullptr);
  // Gate 9 never had an alert of its own, yet it was recorded together with 7 and stays quiet now.
  cycle();
  EXPECT_EQ(alert(), nullptr);  // both were remembered
}

// Each state is compared with the one recorded for the same Passage in the cycle before. Passage 3
// has no earlier state, so its failure is only recorded.
TEST_F(NotificationCenter, PassageStateChanges) {
  poll.passages = std::vector{passage(1, "running"), passage(2, "running")};
  mount(true);
  poll.passages = std::vector{passage(1, "awaiting_approval"), passage(2, "running"), passage(3, "failed")};
  cycle();
  EXPECT_EQ(title(), "A Passage needs attention");  // the new one in "failed" raises nothing
  app.click(app.dom().by_role("button", "Dismiss"));
  poll.passages = std::vector{passage(1, "sealed"), passage(2, "planning"), passage(3, "failed")};
  cycle();
  EXPECT_EQ(title(), "A Passage changed state");
  // Opening leads to Passage 1, which was sealed, and not to 2, which moved to "planning" in the
  // same cycle.
  app.click(app.dom().by_role("button", "Open"));
  EXPECT_EQ(std::get<core::PassageId>(*handles.intents->current.peek()).to_string(), id_of(1));
}

// Both changes arrive in one cycle, but there is room for one alert.
TEST_F(NotificationCenter, APassageChangeWinsOverANewGateInTheSameCycle) {
  poll.passages = std::vector{passage(1, "running")};
  mount(true);
  poll.passages = std::vector{passage(1, "cancelled")};
  poll.gates = gates({4});
  cycle();
  EXPECT_EQ(title(), "A Passage changed state");
}

TEST_F(NotificationCenter, AFailedCycleKeepsTheMemory) {
  poll.gates = gates({1});
  mount(true);
  // If the failure wiped the memory, the next good cycle would be a new baseline and Gate 2 would
  // be recorded without an alert.
  poll.gates = std::unexpected(api::ServiceCallError{});
  cycle();
  EXPECT_EQ(alert(), nullptr);
  poll.gates = gates({1, 2});
  cycle();
  EXPECT_EQ(title(), "A Gate needs your review");
}

// Had the memory of Gate 1 survived the pause, Gates 2 and 3 would raise an alert on return.
// Instead the first cycle afterwards records all three, and only Gate 4 is news.
TEST_F(NotificationCenter, AlertsOffMakeNoCallsAndForget) {
  poll.gates = gates({1});
  mount(true);
  ASSERT_EQ(poll.calls, 2);
  handles.notes->alerts_enabled.set(false);
  cycle();
  cycle();
  EXPECT_EQ(poll.calls, 2);
  poll.gates = gates({1, 2, 3});
  handles.notes->alerts_enabled.set(true);
  cycle();  // a fresh baseline
  EXPECT_EQ(poll.calls, 4);
  EXPECT_EQ(alert(), nullptr);
  poll.gates = gates({1, 2, 3, 4});
  cycle();
  EXPECT_EQ(title(), "A Gate needs your review");
}

TEST_F(NotificationCenter, UnmountingClearsTheAlertAndTheIntentAndStopsPolling) {
  mount(true);
  desktop_intent::enqueue_url("tarno://passages/" + id_of(2));
  // This link has no id and is rejected, while the one before it is accepted, so both an alert and
  // an intent are present to be cleared.
  desktop_intent::enqueue_url("tarno://passages/");
  app.settle();
  ASSERT_NE(alert(), nullptr);
  ASSERT_TRUE(handles.intents->current.peek().has_value());
  handles.mounted->set(false);
  app.settle();
  EXPECT_FALSE(handles.notes->alert.peek().has_value());
  EXPECT_FALSE(handles.intents->current.peek().has_value());
  // Taken after unmounting, so any later call would come from a poll that is still running.
  const int calls = poll.calls;
  cycle();
  EXPECT_EQ(poll.calls, calls);
  // Links wait for the next centre.
  desktop_intent::enqueue_url("tarno://passages/" + id_of(3));
  app.settle();
  EXPECT_FALSE(handles.intents->current.peek().has_value());
}

TEST_F(NotificationCenter, TextsFollowTheLanguage) {
  mount(false);
  // Changed after mounting, so the alert must use the language in force when it appears.
  handles.lang->set(ui::i18n::Lang::De);
  desktop_intent::enqueue_url("tarno:nothing");
  app.settle();
  EXPECT_EQ(title(), "Link nicht geöffnet");
  EXPECT_NE(app.dom().by_role("button", "Schließen"), nullptr);
}

}  // namespace notification_center_test
}  // namespace tarno::desktop::notifications
