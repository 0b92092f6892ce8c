#pragma once

// The open conversation's derived values, as plain functions of what the
// shell passes and what the service answered.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/records/passage.hpp"
#include "api/transport.hpp"
#include "ui/chat/shell/active_conversation.hpp"
#include "ui/chat/shell/notices.hpp"

namespace tarno::ui::chat {

// The record's model when the policy lets it through, else the catalogue's
// default; empty when there is none.
std::string conversation_default_model(const ActiveConversationProps& p);

// Chat can be used: enabled, with a policy that loaded.
bool conversation_usable(const ActiveConversationProps& p);

// No new input: chat unusable, a record the member may not write, or no model.
bool conversation_read_only(const ActiveConversationProps& p, std::string_view default_model);

// The first Passage of the conversation that is still open; none for a
// failed lookup.
std::optional<api::PassageView> open_passage_of(
    const api::CallResult<std::vector<api::PassageView>>& lookup, std::string_view conversation_id);

// "ready", "running" or "err" for a conversation's status dot and tag.
std::string_view status_dot(std::string_view status);

// The header's status dot for a Passage in `state`: "running" while it moves,
// "err" once it failed or ended undone, "ready" when done, "quiet" otherwise
// (paused, a state not known here).
std::string_view passage_dot(std::string_view state);

// Which notice stands above the composer, with the properties it gets.
using ConversationNotice =
    std::variant<std::monostate, ChatAvailabilityNoticeProps, ChatModelPolicyNoticeProps>;

ConversationNotice conversation_notice(const ActiveConversationProps& p,
                                       std::string_view default_model);

}  // namespace tarno::ui::chat
