#include "ui/chat/composer/task_panel.hpp"

// Placeholder: the panel's root only.

namespace tarno::ui::chat {

reactive::Node task_panel(reactive::Scope&, const ComposerView&) {
  return reactive::h("div").cls("chat-task-context");
}

}  // namespace tarno::ui::chat
