// The notification centre: routes queued deep links, polls for new Gates and Passage changes
// while alerts are on, and shows the current alert.

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "desktop/desktop_intent/desktop_intent.hpp"
#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/notifications/alert_poll.hpp"
#include "desktop/notifications/alert_sources.hpp"
#include "desktop/notifications/focus_script.hpp"
#include "desktop/notifications/notification_context.hpp"
#include "desktop/notifications/notification_copy.hpp"
#include "desktop/notifications/preference_file.hpp"
#include "reactive/hooks.hpp"
#include "reactive/router.hpp"
#include "reactive/script.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::notifications {

using namespace tarno::reactive;
using desktop_intent::DesktopIntent;

namespace {

// Counted from the end of one round to the start of the next, so slow calls stretch the interval
// and rounds never overlap within a chain.
constexpr std::chrono::milliseconds poll_period{12'000};
constexpr std::uint64_t poll_limit = 100;

// What the centre's tasks and handlers act on; every member is a shared handle.
struct Targets {
  NotificationContext notes;
  // Empty when no such context is provided above; open_intent then skips that step.
  std::optional<Signal<std::optional<DesktopIntent>>> current_intent;
  std::optional<Router> router;
};

void open_intent(Scope& cx, const Targets& targets, const DesktopIntent& intent) {
  // Set before the route changes, so the page that opens can already read its intent.
  if (targets.current_intent) targets.current_intent->set(intent);
  // A path outside the route table is refused by the router and changes nothing.
  if (targets.router) (void)targets.router->push(desktop_intent::route(intent));
  run_script(cx, std::string(FOCUS_INTENT_SCRIPT));
}

// Takes every waiting entry, then waits for the next signal and starts again.
void consume_intents(Scope& cx, const Targets& targets) {
  // Signals given while nobody waits collapse into one, so a single wake-up may stand for several
  // entries and the queue has to be emptied here.
  while (auto entry = desktop_intent::take_pending()) {
    if (std::holds_alternative<desktop_intent::Rejected>(*entry)) {
      // There is one alert slot: a rejected link replaces whatever alert is showing.
      targets.notes.alert.set(InAppAlert{std::nullopt, InAppAlertKind::RejectedLink});
    } else {
      open_intent(cx, targets, std::get<DesktopIntent>(*entry));
    }
  }
  // An entry pushed after the loop saw an empty queue is not lost: its signal is kept and
  // completes this wait at once. The task refers to `cx`, so it must not outlive that scope.
  spawn(cx, desktop_intent::wait_for_pending(),
        [&cx, targets](Done) { consume_intents(cx, targets); });
}

// The outer optional tells whether the answer has arrived, the CallResult inside whether the call
// succeeded.
struct PollRound {
  std::optional<api::CallResult<std::vector<api::PassageView>>> passages;
  std::optional<api::CallResult<std::vector<api::GateView>>> gates;
};

void poll_cycle_task(Scope& cx, const Targets& targets, std::shared_ptr<PollMemory> memory,
                     std::optional<AlertPollCalls> calls);

// Keeps the poll going: poll_cycle_task ends in here on every path, directly or through
// finish_round, and the sleep leads back to it. A path that skipped this would stop the polling
// for good.
void schedule_next(Scope& cx, const Targets& targets, std::shared_ptr<PollMemory> memory,
                   std::optional<AlertPollCalls> calls) {
  spawn(cx, sleep_for(cx, poll_period),
        [&cx, targets, memory = std::move(memory), calls = std::move(calls)](Done) mutable {
          poll_cycle_task(cx, targets, std::move(memory), std::move(calls));
        });
}

void finish_round(Scope& cx, const Targets& targets, std::shared_ptr<PollMemory> memory,
                  std::optional<AlertPollCalls> calls, const PollRound& round) {
  // A failed call skips the cycle and keeps the memory of the last good one.
  if (*round.passages && *round.gates) {
    // The first star takes the arrived answer, the second the list inside it. The memory is
    // updated in this call even when no alert comes out.
    if (auto alert = poll_cycle(*memory, **round.passages, **round.gates)) {
      targets.notes.alert.set(std::move(*alert));
    }
  }
  schedule_next(cx, targets, std::move(memory), std::move(calls));
}

void poll_cycle_task(Scope& cx, const Targets& targets, std::shared_ptr<PollMemory> memory,
                     std::optional<AlertPollCalls> calls) {
  // While alerts are off the timer keeps running, so switching them on is noticed at the next
  // tick, at most 12 seconds later. The memory is emptied meanwhile: a Gate that arrived while
  // alerts were off is then only recorded by the first round, not announced.
  if (!targets.notes.alerts_enabled.peek() || !calls) {
    *memory = PollMemory{};
    schedule_next(cx, targets, std::move(memory), std::move(calls));
    return;
  }
  // Shared, because the two answers arrive after this function has returned and in either order.
  auto round = std::make_shared<PollRound>();
  auto both_done = [&cx, targets, memory, calls, round] {
    // Runs after each answer. The first one finds the other still missing and does nothing; the
    // second finishes the round, so the next round is scheduled once.
    if (round->passages && round->gates) finish_round(cx, targets, memory, calls, *round);
  };
  spawn(cx, calls->list_passages(poll_limit),
        [round, both_done](api::CallResult<std::vector<api::PassageView>> answer) {
          round->passages.emplace(std::move(answer));
          both_done();
        });
  spawn(cx, calls->assigned_gates(poll_limit),
        [round, both_done](api::CallResult<std::vector<api::GateView>> answer) {
          round->gates.emplace(std::move(answer));
          both_done();
        });
}

// Works in step with alert_body: a new kind needs a case in both, or it shows the rejected-link
// text that ends each function.
std::string_view alert_title(const NotificationCopy& copy, InAppAlertKind kind) {
  switch (kind) {
    case InAppAlertKind::RejectedLink: return copy.link_rejected_title;
    case InAppAlertKind::GateReview: return copy.gate_review_title;
    case InAppAlertKind::PassageAttention: return copy.passage_attention_title;
    case InAppAlertKind::PassageChanged: return copy.passage_changed_title;
  }
  return copy.link_rejected_title;
}

std::string_view alert_body(const NotificationCopy& copy, InAppAlertKind kind) {
  switch (kind) {
    case InAppAlertKind::RejectedLink: return copy.link_rejected_body;
    case InAppAlertKind::GateReview: return copy.gate_review_body;
    case InAppAlertKind::PassageAttention: return copy.passage_attention_body;
    case InAppAlertKind::PassageChanged: return copy.passage_changed_body;
  }
  return copy.link_rejected_body;
}

}  // namespace

NotificationContext provide_context(Scope& cx) {
  // The three values are matched to the members by position, so their order must follow
  // NotificationContext. The first comes from the saved preference; the alert starts empty.
  return reactive::provide_context(
      cx, NotificationContext{use_signal_with(cx, [] { return load_preference(); }),
                              use_signal(cx, false),
                              use_signal(cx, std::optional<InAppAlert>{})});
}

Node desktop_notification_center(Scope& cx) {
  const auto* notes = use_context<NotificationContext>(cx);
  // Without the context there is nowhere to put an alert, so neither loop is started.
  if (notes == nullptr) return fragment({});
  // The intent signal and the router are optional, so the centre still shows alerts where one of
  // them is not provided.
  Targets targets{*notes, std::nullopt, std::nullopt};
  if (const auto* intents = desktop_intent::use_intent_context(cx)) {
    targets.current_intent = intents->current;
  }
  if (const auto* router = use_context<Router>(cx)) targets.router = *router;
  const auto calls = use_alert_poll_calls(cx);

  // Both calls keep themselves going, so they belong in an effect that is not repeated: a second
  // run would add another poll chain with a memory of its own and another wait on the queue, which
  // has room for one waiter.
  use_effect(cx, deps(), [&cx, targets, calls] {
    consume_intents(cx, targets);
    poll_cycle_task(cx, targets, std::make_shared<PollMemory>(), calls);
  });
  // These signals were handed in from outside this component, so an alert or intent left in them
  // could still be there when the centre is shown again.
  on_cleanup(cx, [targets] {
    targets.notes.alert.set(std::nullopt);
    if (targets.current_intent) targets.current_intent->set(std::nullopt);
  });

  const auto& alert = notes->alert.read();
  // Only the drawing stops here; the loops started above go on without an alert to show.
  if (!alert) return fragment({});
  const auto& copy = ui::i18n::use_copy(cx, NOTIFICATION_COPY);
  const bool rejected = alert->kind == InAppAlertKind::RejectedLink;

  El actions = h("div").cls("desktop-alert-actions");
  // A rejected link carries no intent, so it gets the dismiss button alone.
  if (alert->intent) {
    actions.child(h("button")
                      .cls("btn-c pri")
                      .attr("type", "button")
                      .on_click([&cx, targets, intent = *alert->intent](const Event&) {
                        // The handler holds its own copy of the intent, so clearing the alert
                        // first does not take away what open_intent needs.
                        targets.notes.alert.set(std::nullopt);
                        open_intent(cx, targets, intent);
                      })
                      .child(text(std::string(copy.open))));
  }
  actions.child(h("button")
                    .cls("btn-c")
                    .attr("type", "button")
                    .attr("aria-label", std::string(copy.dismiss))
                    .on_click([targets](const Event&) { targets.notes.alert.set(std::nullopt); })
                    .child(text(std::string(copy.dismiss))));

  // A rejected link is announced by screen readers at once, since it answers something the user
  // just did; poll alerts wait for a pause.
  return h("aside")
      .cls("desktop-alert")
      .attr("role", rejected ? "alert" : "status")
      .attr("aria-live", rejected ? "assertive" : "polite")
      .children({
          h("div").children({
              h("strong").child(text(std::string(alert_title(copy, alert->kind)))),
              h("p").child(text(std::string(alert_body(copy, alert->kind)))),
          }),
          std::move(actions),
      });
}

}  // namespace tarno::desktop::notifications
