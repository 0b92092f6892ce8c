#pragma once

// The chat page: the conversation drawer (New Chat and New Task, notices,
// search, the two conversation groups, account block, language) and the main
// pane with the open conversation or the index page's start states.
//
// Needs in context: the signed-in session (api::Session, or SessionCalls and
// ShellCalls in tests), ShellData and a Router; the language signal when
// there is one. Provides the language signal, ChatDrawer and ChatListSync.

#include <optional>
#include <string>

#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct ChatShellProps {
  std::optional<std::string> conversation_id;  // absent on the index page
  bool desktop_app = false;
  bool operator==(const ChatShellProps&) const = default;
};
using ChatShellBodyProps = ChatShellProps;

// The narrow-screen drawer's state, shared with what the shell mounts.
struct ChatDrawer {
  reactive::Signal<bool> open;
  bool operator==(const ChatDrawer&) const = default;
};

reactive::Node chat_shell(reactive::Scope& cx, const ChatShellProps& p);
reactive::Node chat_shell_body(reactive::Scope& cx, const ChatShellBodyProps& p);

inline reactive::Node ChatShell(std::optional<std::string> conversation_id, bool desktop_app) {
  return reactive::component(chat_shell, ChatShellProps{std::move(conversation_id), desktop_app});
}

}  // namespace tarno::ui::chat
