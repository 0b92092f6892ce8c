#pragma once

// The drawer's conversation list: the search, the split into the Task group
// (conversations with a Passage) and the Chat group, one group's rows, and
// which conversation a New action may reuse.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/conversation.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"

namespace tarno::ui::chat {

// "/chat/app/conversations/{id}".
std::string conversation_path(std::string_view id);

struct ConversationGroups {
  std::vector<api::ConversationView> tasks;
  std::vector<api::ConversationView> chats;
  bool operator==(const ConversationGroups&) const = default;
};

// The conversations whose stored title or model holds the trimmed,
// lower-cased search, in list order, split by whether a Passage names them.
ConversationGroups group_conversations(std::span<const api::ConversationView> conversations,
                                       std::string_view search,
                                       const std::set<std::string>& passage_conversations);

// The first writable conversation the user never titled (its stored title is
// blank), which a New action opens instead of creating another. A title the
// user chose, even "New chat", is never reused.
std::optional<std::string> reusable_conversation(
    std::span<const api::ConversationView> conversations);

struct ThreadGroupProps {
  std::string heading;
  std::vector<api::ConversationView> threads;
  bool task_group = false;
  std::optional<std::string> active_id;
  reactive::Callback<std::string> on_open;
  bool operator==(const ThreadGroupProps&) const = default;
};
reactive::Node thread_group(reactive::Scope& cx, const ThreadGroupProps& p);
inline reactive::Node ThreadGroup(ThreadGroupProps props) {
  return reactive::component(thread_group, std::move(props));
}

// The chat and Task icons of the drawer, for a stroke width.
reactive::Node chat_icon(std::string_view stroke_width, bool hidden);
reactive::Node task_icon(std::string_view stroke_width, bool hidden);

}  // namespace tarno::ui::chat
