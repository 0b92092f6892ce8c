/*
 * Derives what the conversation pane shows from its props and from the passage lookup, without
 * holding state. The default model comes first: its result is passed into the read-only check and
 * the notice choice, where an empty string means that no model can be used. The dot functions
 * reduce status words to a small fixed set.
 */
#include "ui/chat/shell/conversation_view.hpp"

#include <algorithm>
#include <array>

#include "ui/chat/model_picker/model_policy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/shell/default_model.hpp"

namespace tarno::ui::chat {

namespace {
constexpr std::string_view kNoticeId = "chat-conversation-availability";
}

// A record whose model has left `p.models`, or is no longer selectable there, falls through to the
// default pick.
std::string conversation_default_model(const ActiveConversationProps& p) {
  if (p.conversation) {
    for (const auto& m : p.models)
      if (model_id(m) == p.conversation->model &&
          is_selectable(model_policy_state(p.policy, m, p.models)))
        return p.conversation->model;
  }
  return default_chat_model(p.models, p.policy).value_or(std::string());
}

bool conversation_usable(const ActiveConversationProps& p) {
  return p.chat_enabled && !p.policy_unavailable;
}

// A missing record does not make the pane read-only by itself; usable chat and a default model are
// then enough.
bool conversation_read_only(const ActiveConversationProps& p, std::string_view default_model) {
  return !conversation_usable(p) || (p.conversation && !p.conversation->writable) ||
         default_model.empty();
}

std::optional<api::PassageView> open_passage_of(
    const api::CallResult<std::vector<api::PassageView>>& lookup,
    std::string_view conversation_id) {
  if (!lookup) return std::nullopt;
  // Open means not in this list, so a state unknown here counts as open. With a "sealed" and then
  // a "running" passage of the same conversation, the second is returned.
  constexpr std::array<std::string_view, 3> ended{"sealed", "cancelled", "rolled_back"};
  for (const auto& passage : *lookup) {
    if (passage.conversation_id != conversation_id) continue;
    if (std::find(ended.begin(), ended.end(), passage.state) != ended.end()) continue;
    return passage;
  }
  return std::nullopt;
}

// Any other status, unknown ones included, shows as ready.
std::string_view status_dot(std::string_view status) {
  if (status == "running") return "running";
  if (status == "errored") return "err";
  return "ready";
}

std::string_view passage_dot(std::string_view state) {
  const auto word = state_class(state);
  if (word == "live") return "running";
  if (word == "bad") return "err";
  if (word == "good") return "ready";
  return "quiet";
}

// Unusable chat is tested before the empty model, so the availability notice wins when both hold.
ConversationNotice conversation_notice(const ActiveConversationProps& p,
                                       std::string_view default_model) {
  if (!conversation_usable(p)) {
    // With chat off, a policy that failed to load does not make the availability unknown: the
    // notice then says that chat is off, unless the settings themselves are unavailable.
    return ChatAvailabilityNoticeProps{
        .id = std::string(kNoticeId),
        .missing_keys = {},
        .about_tasks = false,
        .availability_unknown = (p.chat_enabled && p.policy_unavailable) || p.settings_unavailable,
        .is_admin = p.is_admin,
        .compact = false,
    };
  }
  if (default_model.empty()) return ChatModelPolicyNoticeProps{std::string(kNoticeId), false};
  return std::monostate{};
}

}  // namespace tarno::ui::chat
