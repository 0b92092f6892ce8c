#pragma once

// The composer's primary action: a chat message goes out through `send_chat`;
// a Task is checked in the gate's order and, when nothing refuses it, its
// review opens. Nothing is sent to the service here.

#include <functional>

#include "ui/chat/composer/composer_state.hpp"

namespace tarno::ui::chat {

// Reads the cells when called (a click, a key), not in a render.
void review_gate(const ComposerView& view, const std::function<void(ChatIntent)>& send_chat);

}  // namespace tarno::ui::chat
