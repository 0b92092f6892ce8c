/*
 * Draws the schedule of a Passage: its start times, station policy, integrity hash, revision
 * history and, where allowed, a cancel button. Small helpers turn states, times and revisions into
 * text and nodes, and the panel function assembles them. Cancelling takes two clicks: the first
 * arms a flag local to this panel, the second calls the callback from the props with the revision
 * and hash that were drawn.
 */
#include "ui/chat/passage_page/schedule_panel.hpp"

#include <fmt/format.h>

#include <optional>

#include "json/pointer.hpp"
#include "json/value_tree.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/composer/timing_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace wc = workbench_copy;
using timing_copy::TimingCopy;

namespace {

std::string_view state_label(const TimingCopy& copy, std::string_view state) {
  if (state == "scheduled") return copy.state_scheduled;
  if (state == "started") return copy.state_started;
  if (state == "expired") return copy.state_expired;
  if (state == "review_required") return copy.state_review_required;
  if (state == "waiting_next_window") return copy.state_waiting_next_window;
  if (state == "cancelled") return copy.state_cancelled;
  // An unknown state reads the same as "none".
  return copy.state_none;
}

std::string_view kind_label(const TimingCopy& copy, std::string_view kind) {
  if (kind == "scheduled") return copy.schedule_activated;
  if (kind == "cancelled") return copy.schedule_cancelled;
  // A kind other than these two gets the general history label.
  return copy.schedule_history;
}

// Both the Passage and its schedule must permit cancelling: a "scheduled" schedule on a "sealed"
// Passage gives false, and so does "started" on a paused one. The last two tests also guard the
// panel, which dereferences the revision and hash once this returns true.
bool cancellable(const PassageSchedulePanelProps& p) {
  const auto& passage = p.passage_state;
  const auto& state = p.schedule.state;
  return passage != "cancelled" && passage != "sealed" && passage != "rolled_back" &&
         (state == "scheduled" || state == "review_required" || state == "waiting_next_window") &&
         p.schedule.current_revision && p.schedule.current_hash;
}

struct StationPolicy {
  std::uint64_t revision = 0;
  std::optional<std::string> hash;
};

// From the latest revision that has a timing; a revision that is not a
// non-negative integer leaves the policy unknown.
std::optional<StationPolicy> station_policy(const api::PassageScheduleOverviewView& schedule) {
  // Walks backwards, so it relies on the revisions being listed oldest first.
  for (auto it = schedule.revisions.rbegin(); it != schedule.revisions.rend(); ++it) {
    if (!it->timing) continue;
    const auto& timing = it->timing->tree();
    const auto* revision = json::find_pointer(timing, "/availability/policy_revision");
    // Ends the search instead of trying an older revision, whose policy might no longer be the one
    // in force.
    if (!revision || !revision->is_number_integer()) return std::nullopt;
    StationPolicy policy;
    // JSON integers may be stored as signed or unsigned. An unsigned value is taken as it is,
    // which keeps the full 64-bit range; a signed 7 becomes 7 and a signed -1 gives no policy.
    if (revision->is_number_unsigned()) {
      policy.revision = revision->get<std::uint64_t>();
    } else {
      const auto signed_revision = revision->get<std::int64_t>();
      if (signed_revision < 0) return std::nullopt;
      policy.revision = static_cast<std::uint64_t>(signed_revision);
    }
    const auto* hash = json::find_pointer(timing, "/availability/policy_hash");
    // The hash is optional: when it is missing or not a string, the revision is still shown
    // without it.
    if (hash && hash->is_string()) policy.hash = hash->get<std::string>();
    return policy;
  }
  return std::nullopt;
}

Node utc_time(std::int64_t unix_ms, std::string_view utc) {
  auto at = instant_text(unix_ms);
  return h("time").attr("datetime", at).child(fmt::format("{} {}", at, utc));
}

Node schedule_fact(std::string_view label, Node value) {
  return h("div").children({h("dt").child(std::string(label)), h("dd").child(std::move(value))});
}

// Keyed by the revision's id, so rows keep their identity when a refresh adds to the history.
Node revision_row(const TimingCopy& copy, const api::PassageScheduleRevisionView& r) {
  return h("li").key(r.id).children({
      h("span").child(std::to_string(r.revision)),
      h("div").children({
          h("strong").child(std::string(kind_label(copy, r.kind))),
          h("small").child(fmt::format("{} {}", instant_text(r.created_at_ms), copy.utc)),
      }),
      short_code(r.schedule_hash),
  });
}

}  // namespace

Node passage_schedule_panel(Scope& cx, const PassageSchedulePanelProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, timing_copy::TABLE);
  const auto& work = i18n::copy_for(lang, wc::TABLE);
  // Created before the early return below, so the hook runs in every render. It is separate from
  // the page's armed action, so arming here leaves the action bar as it was.
  auto armed = use_signal(cx, false);  // schedule_cancel_armed
  const auto& s = p.schedule;
  // Both conditions are needed: with state "none" but past revisions, the panel still appears to
  // show the history.
  if (s.state == "none" && s.revisions.empty()) return Node();

  std::vector<Node> facts;
  if (s.scheduled_at_ms)
    facts.push_back(schedule_fact(copy.earliest_start, utc_time(*s.scheduled_at_ms, copy.utc)));
  if (s.deadline_at_ms)
    facts.push_back(schedule_fact(copy.start_within, utc_time(*s.deadline_at_ms, copy.utc)));
  if (const auto policy = station_policy(s)) {
    Node hash;
    // The short form is visible and the full hash is in the title.
    if (policy->hash)
      hash = h("code")
                 .attr("title", *policy->hash)
                 .child(fmt::format(" · {}", short_form(*policy->hash)));
    facts.push_back(
        schedule_fact(copy.station_policy,
                      fragment({text(fmt::format("v{}", policy->revision)), std::move(hash)})));
  }
  if (s.current_hash)
    facts.push_back(schedule_fact(copy.schedule_integrity, short_code(*s.current_hash)));

  std::vector<Node> history;
  for (const auto& r : s.revisions) history.push_back(revision_row(copy, r));

  Node actions;
  if (cancellable(p)) {
    // The expected revision and hash are the ones this drawing shows.
    const auto click = [&cx, armed, busy = p.busy, cancel = p.cancel_schedule,
                        revision = *s.current_revision, hash = *s.current_hash](const Event&) {
      if (busy) return;  // as the disabled button would
      // peek gives the flag's value at the moment of the click, not the one from when the button
      // was drawn.
      if (!armed.peek()) {
        armed.set(true);
        // Every arming's timer clears the flag, whatever happened meanwhile.
        spawn(cx, destructive_arm_delay(cx), [armed](Done) { armed.set(false); });
        return;
      }
      // Cleared before the callback, so one confirmation sends one request and another click has
      // to arm again.
      armed.set(false);
      cancel(revision, hash);
    };
    // Read as a call and not with peek, so arming or its timeout redraws the button.
    const bool is_armed = armed();
    const std::string label(copy.cancel_schedule);
    actions =
        h("div")
            .cls("passage-schedule-actions")
            .child(h("button")
                       .attr("type", "button")
                       .flag("disabled", p.busy)
                       .cls(is_armed ? "btn-c danger armed" : "btn-c danger")
                       .on_click(click)
                       .child(is_armed ? fmt::format("{}: {}", work[wc::confirm], label) : label));
  }

  return h("section")
      .cls("passage-schedule-panel")
      .children({
          h("header").children({
              h("div").children({
                  h("span").cls("passage-datum").child(std::string(copy.timing)),
                  h("h2").child(std::string(copy.schedule_for_later)),
                  h("p").child(std::string(copy.schedule_for_later_detail)),
              }),
              h("span")
                  .cls(fmt::format("workbench-state {}", state_class(s.state)))
                  .child(std::string(state_label(copy, s.state))),
          }),
          h("dl").cls("passage-schedule-facts").children(std::move(facts)),
          h("ol")
              .cls("passage-schedule-history")
              .attr("aria-label", std::string(copy.schedule_history))
              .children(std::move(history)),
          std::move(actions),
      });
}

}  // namespace tarno::ui::chat
