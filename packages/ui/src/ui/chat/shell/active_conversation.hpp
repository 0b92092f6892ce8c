#pragma once

// The main pane of the one open conversation, mounted by the chat shell keyed
// by the conversation id with what the shell has already loaded.

#include <optional>
#include <string>
#include <vector>

#include "api/records/conversation.hpp"
#include "api/records/environment.hpp"
#include "api/records/model.hpp"
#include "api/records/organisation.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::ui::chat {

struct ActiveConversationProps {
  std::string conversation_id;
  std::optional<api::ConversationView> conversation;  // the shell's list entry, if any
  std::vector<api::ModelView> models;                 // filtered catalogue; empty when it failed
  std::optional<api::PolicyView> policy;              // absent when its load failed
  std::vector<api::EligibleEnvironmentView> environments;
  std::vector<api::ChatDocView> knowledge;
  bool chat_enabled = false;
  bool settings_unavailable = false;
  bool policy_unavailable = false;
  bool tasks_available = false;
  bool is_admin = false;
  bool operator==(const ActiveConversationProps&) const = default;
};

reactive::Node active_conversation(reactive::Scope& cx, const ActiveConversationProps& p);
inline reactive::Node ActiveConversation(ActiveConversationProps props) {
  return reactive::component(active_conversation, std::move(props));
}

}  // namespace tarno::ui::chat
