/*
 * Turns a session into a bundle of callables, one for each conversation endpoint, so that callers
 * pass ids and values without handling a token. Components get the bundle through the context
 * lookup, which prefers one that was provided and builds one from the session otherwise.
 */
#include "ui/chat/shell/conversation_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

ConversationCalls conversation_calls(const api::Session& s) {
  // Each lambda captures its own copy of `s`, so the bundle does not depend on the lifetime of the
  // reference passed in.
  return ConversationCalls{
      .messages = [s](std::string id) { return fetch(api::chat_messages, s.token(), id); },
      .list_passages =
          [s](std::uint64_t limit) { return fetch(api::chat_list_passages, s.token(), limit); },
      .rename =
          [s](std::string id, std::string title) {
            return fetch(api::chat_rename_conversation, s.token(), id, title);
          },
      .set_visibility =
          [s](std::string id, std::string visibility) {
            return fetch(api::chat_set_visibility, s.token(), id, visibility);
          },
      .cleanup =
          [s](std::string id) { return fetch(api::chat_cleanup_conversation, s.token(), id); },
      .remove = [s](std::string id) { return fetch(api::chat_delete_conversation, s.token(), id); },
  };
}

ConversationCalls use_conversation_calls(reactive::Scope& cx) {
  // Looked up before the session, so provided calls win even where a session is in context too.
  if (auto* calls = reactive::use_context<ConversationCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return conversation_calls(*session);
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
