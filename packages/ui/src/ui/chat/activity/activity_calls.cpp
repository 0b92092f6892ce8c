/*
 * Binds the activity service calls to a session, giving components a set of functions they can
 * call without handling tokens. A set already in context takes precedence, which lets a test or a
 * parent replace the calls; otherwise one is built from the session in context, and having neither
 * is a logic error.
 */
#include "ui/chat/activity/activity_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

// Each function holds its own copy of the session, so the set can outlive the reference passed in,
// and reads the token when called.
ActivityCalls activity_calls(const api::Session& s) {
  return ActivityCalls{
      .feature_flags = [s] { return fetch(api::chat_feature_flags, s.token()); },
      .list_passages =
          [s](std::uint64_t limit) { return fetch(api::chat_list_passages, s.token(), limit); },
      .assigned_gates =
          [s](std::uint64_t limit) { return fetch(api::chat_assigned_gates, s.token(), limit); },
      .list_recoveries =
          [s](std::uint64_t limit) {
            return fetch(api::chat_list_activity_recoveries, s.token(), limit);
          },
      .list_stations = [s] { return fetch(api::chat_list_stations, s.token()); },
      .list_skills = [s] { return fetch(api::chat_list_skills, s.token()); },
      .skill_proposals =
          [s](std::uint64_t limit) { return fetch(api::chat_skill_proposals, s.token(), limit); },
  };
}

ActivityCalls use_activity_calls(reactive::Scope& cx) {
  if (auto* calls = reactive::use_context<ActivityCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return activity_calls(*session);
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
