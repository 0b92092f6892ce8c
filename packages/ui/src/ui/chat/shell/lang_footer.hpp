#pragma once

// The language selector at the foot of the conversation drawer, and the
// full-window button behind the open drawer on narrow screens.

#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

// Needs the language signal in context (the chat shell provides it).
reactive::Node chat_lang_footer(reactive::Scope& cx);
inline reactive::Node ChatLangFooter() { return reactive::component(chat_lang_footer); }

struct ChatMobileBackdropProps {
  reactive::Signal<bool> open;  // the drawer's state, shared with the shell
  bool operator==(const ChatMobileBackdropProps&) const = default;
};
reactive::Node chat_mobile_backdrop(reactive::Scope& cx, const ChatMobileBackdropProps& p);
inline reactive::Node ChatMobileBackdrop(reactive::Signal<bool> open) {
  return reactive::component(chat_mobile_backdrop, ChatMobileBackdropProps{std::move(open)});
}

// Focuses the drawer's menu button on the next frame, once the drawer closed.
void focus_menu_button(reactive::Scope& cx);

}  // namespace tarno::ui::chat
