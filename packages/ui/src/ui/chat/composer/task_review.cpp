#include "ui/chat/composer/task_review.hpp"

// Placeholder: nothing until the dialog lands.

namespace tarno::ui::chat {

reactive::Node task_contract_review(reactive::Scope&, const ComposerView&) {
  return reactive::Node();
}

}  // namespace tarno::ui::chat
