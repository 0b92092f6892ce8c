/*
 * Draws each handoff of a Passage as one record and lets the user withdraw one that is still
 * offered. The status text drives a record's rail, state class, notes and cancel button. The
 * signals for arming, busy and error are shared by all records, so at most one handoff is armed
 * and one cancellation runs at a time. A first click arms, a second sends the request, and success
 * bumps the page's reload counter, because the panel draws only what its props hold.
 */
#include "ui/chat/custody_timeline.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "reactive/hooks.hpp"
#include "ui/chat/custody.hpp"
#include "ui/chat/custody_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/session_calls.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// The rail's stages by the status or event type that reaches them; every
// other text is the fifth stage, Failed.
constexpr std::array<std::string_view, 4> stage_types{"offered", "source_released",
                                                      "target_accepted", "committed"};
// One past the last index of stage_types, so it must never index that array. A stage added there
// has to move this number too.
constexpr std::size_t failed_stage = 4;

// The match is exact: "offered" gives 0 and "source_released" gives 1. Any text outside
// stage_types, an empty one included, gives 4 and is drawn as failed.
std::size_t stage_of(std::string_view type) {
  for (std::size_t i = 0; i < stage_types.size(); ++i)
    if (stage_types[i] == type) return i;
  return failed_stage;
}

Node fact(std::string_view label, Node value) {
  return h("div").children({h("dt").child(owned(label)), h("dd").child(std::move(value))});
}

// An absent signature shows the pending text, so the row stays in place before the Station has
// signed.
Node signature_fact(const custody_copy::CustodyCopy& copy, std::string_view label,
                    const std::optional<api::CustodySignatureProjectionView>& sig) {
  return fact(label, sig ? custody_signature(copy, *sig) : h("span").child(owned(copy.pending)));
}

// A stage before the current one counts as complete only when the handoff's
// own ledger records it; the status alone does not prove a step happened.
Node rail(const custody_copy::CustodyCopy& copy, const api::PassageHandoffView& handoff,
          std::size_t current) {
  std::vector<Node> items;
  // The bound is inclusive: four stages come from stage_types and the last turn adds the failed
  // one.
  for (std::size_t i = 0; i <= failed_stage; ++i) {
    // The size test has to come first, as it stops the read past the end of stage_types when i is
    // 4.
    const bool recorded =
        i < stage_types.size() &&
        std::ranges::any_of(handoff.timeline, [&](const api::PassageHandoffEventView& e) {
          return e.event_type == stage_types[i];
        });
    // With status target_accepted (stage 2) and a ledger holding only offered and target_accepted,
    // the rail reads complete, pending, current, pending, pending. The current stage needs no
    // event of its own.
    const char* cls = i == current ? "current" : (i < current && recorded) ? "complete" : "pending";
    const std::string_view label =
        i < stage_types.size() ? custody_status_label(copy, stage_types[i]) : copy.status_failed;
    items.push_back(h("li").cls(cls).children({
        h("span").attr("aria-hidden", "true").child(h("i")),
        h("strong").child(owned(label)),
    }));
  }
  return h("ol")
      .cls("custody-state-rail")
      .attr("aria-label", owned(copy.timeline_heading))
      .children(std::move(items));
}

}  // namespace

Node custody_timeline_panel(Scope& cx, const CustodyTimelinePanelProps& p) {
  // These calls all come before the early return for an empty list, so every render makes them in
  // the same order.
  const auto& copy = i18n::use_copy(cx, custody_copy::TABLE);
  const auto calls = use_session_calls(cx);
  auto armed_handoff_id = use_signal(cx, std::string());
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>());

  // Holds one id only, so arming a second handoff disarms the first. The confirmation lapses by
  // itself after the delay.
  const auto arm = [&cx, armed_handoff_id](const std::string& id) {
    armed_handoff_id.set(id);
    // Clears only its own arming: a later arming of another handoff stays.
    spawn(cx, destructive_arm_delay(cx), [armed_handoff_id, id](Done) {
      if (armed_handoff_id.peek() == id) armed_handoff_id.set(std::string());
    });
  };
  // Copies the Passage id and the reload signal out of p, which is only a reference, because the
  // click comes after this render has returned.
  const auto cancel = [&cx, calls, passage_id = p.passage_id, reload = p.reload_counter,
                       armed_handoff_id, busy,
                       error](const std::string& id, const std::string& offer_hash) {
    // Drops a second click that arrives before the disabled button is drawn, and leaves all state
    // untouched when the session has no such call.
    if (busy.peek() || !calls.chat_cancel_passage_handoff) return;
    busy.set(true);
    error.set(std::nullopt);
    // The offer hash goes along with the ids, so the request names the very offer that the record
    // showed.
    spawn(cx,
          calls.chat_cancel_passage_handoff(passage_id, id,
                                            api::CancelPassageHandoffInput{offer_hash}),
          [reload, armed_handoff_id, busy, error](api::CallResult<api::PassageHandoffView> r) {
            if (r) {
              armed_handoff_id.set(std::string());
              reload.set(reload.peek() + 1);
            } else {
              // The handoff is not disarmed here, so the user can confirm again until the arming
              // delay runs out.
              error.set(error_text(r.error()));
            }
            // Released on success and failure alike; otherwise every cancel button would stay
            // disabled.
            busy.set(false);
          });
  };

  std::vector<Node> body;
  body.push_back(h("header").children({
      h("div").children(
          {h("h2").child(owned(copy.timeline_heading)), h("p").child(owned(copy.sheet_intro))}),
      h("span").cls("workbench-state quiet").child(std::to_string(p.handoffs.size())),
  }));
  if (const auto& e = error(); e)
    body.push_back(h("p").cls("workbench-form-error").attr("role", "alert").child(*e));
  // Comes after the error line, so a failed cancellation is still reported when the list has
  // become empty.
  if (p.handoffs.empty()) {
    body.push_back(h("p").cls("workbench-description").child(owned(copy.no_handoffs)));
    return h("section").cls("custody-timeline-panel").children(std::move(body));
  }

  // Read once ahead of the loop, so all records are drawn from the same values.
  const std::string armed = armed_handoff_id();
  const bool is_busy = busy();
  std::vector<Node> rows;
  for (const auto& handoff : p.handoffs) {
    const std::size_t stage = stage_of(handoff.status);
    const std::string label = owned(custody_status_label(copy, handoff.status));
    // A status outside the four known stages is marked bad without asking state_class.
    const std::string state = stage == failed_stage ? "bad" : owned(state_class(handoff.status));
    std::vector<Node> row;
    row.push_back(h("header").children({
        h("div").children({
            h("strong").child(label),
            h("small").child(owned(copy.custody_epoch) + " " + std::to_string(handoff.from_epoch) +
                             " → " + std::to_string(handoff.to_epoch)),
        }),
        h("span").cls("workbench-state " + state).child(label),
    }));
    row.push_back(rail(copy, handoff, stage));
    // Covers each known stage past offered. An offered handoff gets the cancel row further down
    // instead, and a failed one gets neither.
    if (handoff.status == "committed" || handoff.status == "source_released" ||
        handoff.status == "target_accepted")
      row.push_back(h("div")
                        .cls("custody-no-fallback")
                        .attr("role", "status")
                        .child(owned(copy.irreversible_note)));
    // The commit hash is optional like the signatures and reads as pending until it is there. The
    // target shows short forms, with both full ids in the title.
    row.push_back(
        h("dl")
            .cls("custody-facts")
            .children({
                fact(copy.source_station, short_code(handoff.source_station_id)),
                fact(copy.target_heading, h("code")
                                              .attr("title", handoff.target_station_id + " / " +
                                                                 handoff.target_chamber_id)
                                              .child(short_form(handoff.target_station_id) + " / " +
                                                     short_form(handoff.target_chamber_id))),
                fact(copy.offer, short_code(handoff.offer_hash)),
                fact(copy.checkpoint, short_code(handoff.checkpoint_hash)),
                fact(copy.commit, handoff.commit_hash ? short_code(*handoff.commit_hash)
                                                      : Node(h("span").child(owned(copy.pending)))),
                fact(copy.expires, instant_time(handoff.expires_at_ms)),
                signature_fact(copy, copy.source_signature, handoff.source_signature),
                signature_fact(copy, copy.target_signature, handoff.target_signature),
            }));
    // Says whom the handoff waits for: the source while offered, the target once source_released.
    // Every other status repeats its own label.
    std::string owner = label;
    if (handoff.status == "offered")
      owner = owned(copy.waiting_source);
    else if (handoff.status == "source_released")
      owner = owned(copy.waiting_target);
    row.push_back(
        h("div")
            .cls("custody-owner-status")
            .children({h("strong").child(owned(copy.owner_decision)), h("p").child(owner)}));
    // Events keep the order of the timeline and are not sorted here. The sequence number is the
    // key, so it must be unique within one handoff.
    std::vector<Node> ledger;
    for (const auto& event : handoff.timeline)
      ledger.push_back(with_key(
          h("li").children({
              h("span").child(std::to_string(event.sequence)),
              instant_time(event.occurred_at_ms),
              h("strong").child(owned(custody_status_label(copy, event.event_type))),
              h("code").attr("title", event.event_hash).child("#" + short_form(event.event_hash)),
          }),
          std::to_string(event.sequence)));
    row.push_back(h("ol").cls("custody-event-ledger").children(std::move(ledger)));
    if (handoff.status == "offered") {
      // A running cancellation disables the button of every offered record, not just the one being
      // cancelled.
      El button = h("button").attr("type", "button").flag("disabled", is_busy);
      if (armed == handoff.id)
        button.cls("btn-c danger")
            .on_click([cancel, id = handoff.id, offer = handoff.offer_hash](const Event&) {
              cancel(id, offer);
            })
            .child(owned(copy.confirm_cancellation));
      else
        button.cls("btn-c")
            .on_click([arm, id = handoff.id](const Event&) { arm(id); })
            .child(owned(copy.cancel_handoff));
      row.push_back(h("div")
                        .cls("custody-cancel-row")
                        .children({h("p").child(owned(copy.cancel_note)), std::move(button)}));
    }
    // Keyed by handoff id, so a record keeps its identity when a reload adds or reorders handoffs.
    rows.push_back(
        with_key(h("li").cls("custody-handoff-record").children(std::move(row)), handoff.id));
  }
  body.push_back(h("ol").cls("custody-handoff-list").children(std::move(rows)));
  return h("section").cls("custody-timeline-panel").children(std::move(body));
}

}  // namespace tarno::ui::chat
