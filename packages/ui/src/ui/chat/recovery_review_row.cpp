/*
 * Renders one recovery as a list item with a heading, its event timeline and, where
 * api::recovery_cancellable allows it, a cancel button that takes two clicks. The first click arms
 * a local signal and starts a delay that disarms it; a click while armed hands the ids and the
 * review hash to the page's callback. The row never changes the recovery itself and draws whatever
 * its props hold.
 */
#include "ui/chat/recovery_review_row.hpp"

#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace wc = workbench_copy;

Node recovery_review_row(Scope& cx, const RecoveryReviewRowProps& p) {
  const auto& copy = i18n::use_copy(cx, wc::TABLE);
  auto armed = use_signal(cx, false);
  const auto& r = p.recovery;
  const std::string cancel_label(copy[wc::cancel_review]);

  std::vector<Node> events;
  for (const auto& e : r.timeline)
    events.push_back(h("li").children({
        h("span").child(std::to_string(e.sequence)),
        h("strong").child(readable_token(e.event_type)),
        h("time").child(instant_text(e.occurred_at_ms)),
    }));

  // Stays an empty node when the recovery cannot be cancelled.
  Node button;
  if (api::recovery_cancellable(r)) {
    // The handler runs after this render, so it copies the values it needs and keeps no reference
    // to `p`.
    const auto click = [&cx, armed, busy = p.busy, cancel = p.cancel, passage_id = p.passage_id,
                        id = r.id, review_hash = r.review_hash](const Event&) {
      if (busy) return;  // as the disabled button would
      // Reads the state at the moment of the click, which may differ from the `is_armed` drawn
      // last.
      if (!armed.peek()) {
        armed.set(true);
        spawn(cx, destructive_arm_delay(cx), [armed](Done) { armed.set(false); });
        return;
      }
      // Disarmed before the callback runs, so another click has to arm the button again.
      armed.set(false);
      cancel(passage_id, id, review_hash);
    };
    const bool is_armed = armed();
    button =
        h("button")
            .attr("type", "button")
            .flag("disabled", p.busy)
            .cls(is_armed ? "btn-c danger armed" : "btn-c")
            .on_click(click)
            .child(is_armed ? std::string(copy[wc::confirm]) + ": " + cancel_label : cancel_label);
  }

  return h("li").children({
      h("div")
          .cls("recovery-review-heading")
          .children({
              h("div").children({
                  h("strong").child(readable_token(r.operation)),
                  h("small").child(std::to_string(r.target_count) + " " +
                                   std::string(copy[wc::targets])),
              }),
              h("span")
                  .cls("workbench-state " + std::string(state_class(r.status)))
                  .child(readable_token(r.status)),
          }),
      h("ol").cls("recovery-event-list").children(std::move(events)),
      std::move(button),
  });
}

}  // namespace tarno::ui::chat
