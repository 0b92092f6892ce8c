#pragma once

// The service calls of the open conversation, as futures. Each reads the
// session token when it starts. The signed-in frame's session provides them;
// tests provide their own in context.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/records/conversation.hpp"
#include "api/records/passage.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui::chat {

struct ConversationCalls {
  std::function<CallFuture<std::vector<api::ChatMessageView>>(std::string id)> messages;
  std::function<CallFuture<std::vector<api::PassageView>>(std::uint64_t limit)> list_passages;
  std::function<CallFuture<void>(std::string id, std::string title)> rename;
  std::function<CallFuture<void>(std::string id, std::string visibility)> set_visibility;
  std::function<CallFuture<void>(std::string id)> cleanup;
  std::function<CallFuture<void>(std::string id)> remove;
};

ConversationCalls conversation_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither.
ConversationCalls use_conversation_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
