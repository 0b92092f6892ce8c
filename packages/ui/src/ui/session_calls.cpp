/*
 * Builds the set of service calls made on behalf of a session, and finds the set a component
 * should use. Each call captures its own copy of the session, not the caller's reference, and asks
 * it for the token only when invoked. The token and the arguments then go to fetch, whose future
 * is returned.
 */
#include "ui/session_calls.hpp"

#include <stdexcept>

#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui {

SessionCalls session_calls(const api::Session& session) {
  return SessionCalls{
      .chat_settings = [session] { return fetch(api::chat_settings, session.token()); },
      .chat_feature_flags = [session] { return fetch(api::chat_feature_flags, session.token()); },
      .chat_assigned_gates =
          [session](std::uint64_t limit) {
            return fetch(api::chat_assigned_gates, session.token(), limit);
          },
      .account = [session] { return fetch(api::account, session.token()); },
      .list_orgs = [session] { return fetch(api::list_orgs, session.token()); },
      .chat_initiate_passage_handoff =
          [session](std::string passage_id, api::InitiatePassageHandoffInput input) {
            return fetch(api::chat_initiate_passage_handoff, session.token(), passage_id, input);
          },
      .chat_cancel_passage_handoff =
          [session](std::string passage_id, std::string handoff_id,
                    api::CancelPassageHandoffInput input) {
            return fetch(api::chat_cancel_passage_handoff, session.token(), passage_id, handoff_id,
                         input);
          },
  };
}

SessionCalls use_session_calls(reactive::Scope& cx) {
  // Provided calls win even where a session is also in context. The set built from a session
  // leaves sign_out empty, so test it before calling it.
  if (auto* calls = reactive::use_context<SessionCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return session_calls(*session);
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui
