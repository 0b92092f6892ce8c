#pragma once

// The Task Contract review dialog, the dock's last child while the intent is
// Task and the review is open: the exact Contract, then the policy preflight
// and plan of a prepared Passage, with Keep Editing and the primary action
// (prepare, then start or schedule, through the TaskSteps in context).

#include <string_view>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/chat/composer/composer_state.hpp"

namespace tarno::ui::chat {

// Run when the dialog opens: focuses its data-safe-focus control and keeps Tab
// inside the dialog (installed once per element, marked by tarnoTrap).
extern const std::string_view kTaskReviewFocusTrapScript;
// Run when the dialog closes: focus back to the message input.
extern const std::string_view kTaskReviewCloseFocusScript;

// The dock mounts it whatever the intent: it renders nothing while closed and
// keeps its scope, in which the Task steps run.
reactive::Node task_contract_review(reactive::Scope& cx, const ComposerView& view);
inline reactive::Node TaskContractReview(ComposerView view) {
  return reactive::component(task_contract_review, std::move(view));
}

}  // namespace tarno::ui::chat
