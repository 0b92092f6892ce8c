#pragma once

// The composer's dock under the transcript: the mode switch, the model
// controls, the Task panel, the message input with its send button, the foot
// line and, while a Task is reviewed, the review dialog.

#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/chat/composer/composer_state.hpp"

namespace tarno::ui::chat {

// What the composer itself places in the dock.
struct DockParts {
  reactive::Callback<> submit;
  reactive::Node read_only_notice;
  reactive::Node unavailable_notice;
  reactive::Node model_picker;
};

// Built inside the composer's render (its cells are read there; the message row and the Task
// panel are components that read their own).
reactive::Node composer_dock(reactive::Scope& cx, const ComposerView& view, DockParts parts);

}  // namespace tarno::ui::chat
