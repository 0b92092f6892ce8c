/*
 * Gathers what the open conversation needs, its list record, the loaders' results and their
 * failure flags, into one props value, and renames an entry in the list.
 */
#include "ui/chat/shell/open_conversation.hpp"

#include <algorithm>

namespace tarno::ui::chat {

ActiveConversationProps active_conversation_props(std::string id,
                                                  std::span<const api::ConversationView> list,
                                                  const ShellLoads& loads, bool is_admin) {
  ActiveConversationProps p;
  const auto it = std::ranges::find(list, id, &api::ConversationView::id);
  if (it != list.end()) p.conversation = *it;
  // Moved only after the search, which compares each entry with id. It is set even when no entry
  // matched, so the props still name a conversation whose record is absent.
  p.conversation_id = std::move(id);
  p.models = loads.models;
  p.policy = loads.policy;
  p.environments = loads.environments;
  p.knowledge = loads.knowledge;
  p.chat_enabled = loads.chat_enabled;
  p.settings_unavailable = loads.settings_failed;
  p.policy_unavailable = loads.policy_failed;
  p.tasks_available = loads.tasks_available;
  p.is_admin = is_admin;
  return p;
}

bool retitle(std::vector<api::ConversationView>& list, std::string_view id, std::string title) {
  const auto it = std::ranges::find(list, id, &api::ConversationView::id);
  if (it == list.end()) return false;
  it->title = std::move(title);
  return true;
}

}  // namespace tarno::ui::chat
