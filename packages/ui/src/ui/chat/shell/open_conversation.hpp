#pragma once

// What the chat shell hands the open conversation, and how its list takes a
// new title.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/conversation.hpp"
#include "ui/chat/shell/active_conversation.hpp"

namespace tarno::ui::chat {

// The loaders' results as the open conversation reads them.
struct ShellLoads {
  std::vector<api::ModelView> models;  // after the allow-list; empty when it failed
  std::optional<api::PolicyView> policy;
  std::vector<api::EligibleEnvironmentView> environments;
  std::vector<api::ChatDocView> knowledge;
  bool chat_enabled = false;
  bool settings_failed = false;
  bool policy_failed = false;
  bool tasks_available = false;
};

// The open conversation's record is a copy of the first list entry with the
// id, absent when none has it.
ActiveConversationProps active_conversation_props(std::string id,
                                                  std::span<const api::ConversationView> list,
                                                  const ShellLoads& loads, bool is_admin);

// Gives the first entry with `id` the title; false (nothing changed) when no
// entry has it.
bool retitle(std::vector<api::ConversationView>& list, std::string_view id, std::string title);

}  // namespace tarno::ui::chat
