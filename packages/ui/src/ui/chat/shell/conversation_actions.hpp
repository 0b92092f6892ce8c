#pragma once

// What the open conversation can do to itself: rename it, make it private,
// clear its messages and delete it, behind the "More actions" menu of its top
// bar. Clear and Delete take two clicks: the first arms the item, a second
// within 3 seconds carries it out. Every failure is said in the notice line.

#include <functional>
#include <optional>
#include <string>

#include "reactive/future.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/realtime_turns.hpp"
#include "ui/chat/shell/chat_list_sync.hpp"
#include "ui/chat/shell/conversation_calls.hpp"
#include "ui/chat/shell/conversation_copy.hpp"

namespace tarno::ui::chat {

// How long an armed Clear or Delete waits for its confirming click: completes
// 3 seconds after it is started.
reactive::Future<reactive::Done> conversation_destructive_arm_delay(reactive::Scope& cx);

// The outcome of the last action: true for success, and its text.
struct ActionNotice {
  bool ok = false;
  std::string text;
  bool operator==(const ActionNotice&) const = default;
};

// The open conversation's cells that the actions read and write.
struct ActionCells {
  realtime::TurnsSignal turns;
  reactive::Signal<std::string> visibility;
  reactive::Signal<bool> editing_title;
  reactive::Signal<std::string> title;
  reactive::Signal<std::string> title_input;
  reactive::Signal<bool> delete_armed;
  reactive::Signal<bool> clear_armed;
  reactive::Signal<bool> menu_open;
  reactive::Signal<std::optional<ActionNotice>> action_notice;
  bool operator==(const ActionCells&) const = default;
};

struct ConversationActions {
  std::function<void()> rename;
  std::function<void()> make_private;
  std::function<void()> clear_messages;
  std::function<void()> delete_conversation;
};

// The four actions of `conversation_id`, their calls tasks of `cx`. A delete
// leaves for the chat index page through the router in context.
ConversationActions bind_conversation_actions(reactive::Scope& cx, std::string conversation_id,
                                              const ActionCells& cells, ConversationCalls calls,
                                              ChatListSync list_sync,
                                              const conversation_copy::ConversationCopy& copy);

// The actions button and, while open, its scrim and menu.
reactive::Node conversation_menu(reactive::Scope& cx, const ActionCells& cells,
                                 const ConversationActions& actions,
                                 const conversation_copy::ConversationCopy& copy);

// The rename field and its Save button, in place of the title while editing.
reactive::Node rename_field(const ActionCells& cells, const ConversationActions& actions,
                            const conversation_copy::ConversationCopy& copy);

// The notice line of the last action, or nothing.
reactive::Node action_notice_line(const std::optional<ActionNotice>& notice);

// Run by the menu effect each time the menu opens: focuses the first item and
// gives the menu its arrow, Home, End and Escape keys.
extern const std::string_view kMenuKeysScript;
extern const std::string_view kFocusActionsScript;

}  // namespace tarno::ui::chat
