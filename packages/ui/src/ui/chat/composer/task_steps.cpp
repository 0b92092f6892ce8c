#include "reactive/hooks.hpp"
#include "ui/chat/composer/composer_state.hpp"
#include "ui/chat/composer/passage_preparation.hpp"
#include "ui/chat/composer/passage_start.hpp"
#include "ui/chat/composer/task_calls.hpp"

// The steps that call the service, through the Task calls in context (else the
// session's), looked up when a step runs.

namespace tarno::ui::chat {

TaskSteps live_task_steps() {
  return TaskSteps{
      .prepare = [](reactive::Scope& cx,
                    const ComposerView& view) { prepare_passage(cx, view, use_task_calls(cx)); },
      .confirm =
          [](reactive::Scope& cx, const ComposerView& view) {
            start_prepared_passage(cx, view, use_task_calls(cx));
          },
  };
}

}  // namespace tarno::ui::chat
