/*
 * Sorts one press of the primary action into three outcomes: a chat send, a refusal shown in the
 * form, or an opened review.
 */
#include "ui/chat/composer/review_gate.hpp"

#include "json/white_space.hpp"
#include "ui/chat/composer/task_checks.hpp"

namespace tarno::ui::chat {

void review_gate(const ComposerView& view, const std::function<void(ChatIntent)>& send_chat) {
  const auto& c = view.cells;
  if (view.props.read_only || view.props.busy.peek() || view.props.task_busy.peek()) return;
  if (json::trim_unicode_white_space(c.message_text.peek()).empty()) return;
  if (c.intent.peek() != ChatIntent::Task) {
    send_chat(ChatIntent::Chat);
    return;
  }
  if (auto refusal = task_refusal(view, task_conditions(view))) {
    if (refusal->limits) c.show_limit_errors.set(true);
    c.task_error.set(std::move(refusal->message));
    return;
  }
  // Clears the error of an earlier refused attempt, so the review does not open beside it.
  c.task_error.set(std::nullopt);
  c.review_open.set(true);
}

}  // namespace tarno::ui::chat
