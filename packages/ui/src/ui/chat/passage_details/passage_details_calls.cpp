/*
 * Connects the drawer to the chat endpoints by wrapping four of them as stored functions that
 * fetch with the session's token. The drawer asks use_passage_details_calls for the set, which
 * comes from context or is built here from the session found there.
 */
#include "ui/chat/passage_details/passage_details_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

PassageDetailsCalls passage_details_calls(const api::Session& s) {
  // Each lambda captures its own copy of the session, so the calls stay usable after the reference
  // passed in is gone. The token is read when a call is made, not here.
  return PassageDetailsCalls{
      .get_passage = [s](std::string id) { return fetch(api::chat_get_passage, s.token(), id); },
      // The whole list each time: the drawer keeps nothing between fetches.
      .events =
          [s](std::string id) {
            return fetch(api::chat_passage_events, s.token(), id, std::int64_t{0});
          },
      .gates =
          [s](std::string passage_id) {
            return fetch(api::chat_passage_gates, s.token(), passage_id);
          },
      .request_release =
          [s](std::string id, api::LocalReleaseRequestInput input) {
            return fetch(api::chat_request_local_release, s.token(), id, input);
          },
  };
}

PassageDetailsCalls use_passage_details_calls(reactive::Scope& cx) {
  if (auto* calls = reactive::use_context<PassageDetailsCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return passage_details_calls(*session);
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
