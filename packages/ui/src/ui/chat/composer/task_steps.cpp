#include "ui/chat/composer/composer_state.hpp"

// Placeholder until the preparation sequence lands: both steps refuse.

namespace tarno::ui::chat {

TaskSteps live_task_steps() {
  auto refuse = [](reactive::Scope&, const ComposerView& view) {
    view.cells.task_error.set("Task preparation is not available yet.");
  };
  return TaskSteps{.prepare = refuse, .confirm = refuse};
}

}  // namespace tarno::ui::chat
