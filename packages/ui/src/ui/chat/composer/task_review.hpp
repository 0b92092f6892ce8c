#pragma once

// The Task Contract review dialog, the dock's last child while the intent is
// Task and the review is open: the exact Contract, then the policy preflight
// and plan of a prepared Passage, with Keep Editing and the primary action
// (prepare, then start or schedule, through the TaskSteps in context).

#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/chat/composer/composer_state.hpp"

namespace tarno::ui::chat {

reactive::Node task_contract_review(reactive::Scope& cx, const ComposerView& view);
inline reactive::Node TaskContractReview(ComposerView view) {
  return reactive::component(task_contract_review, std::move(view));
}

}  // namespace tarno::ui::chat
