/*
 * Binds the two Gate endpoints to a session and decides which set of calls a component gets.
 */
#include "ui/chat/gates/gate_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

// The session is captured by value, so the returned functions do not depend on the argument's
// lifetime.
GateCalls gate_calls(const api::Session& s) {
  return GateCalls{
      .get_gate = [s](std::string id) { return fetch(api::chat_get_gate, s.token(), id); },
      .decide_gate =
          [s](std::string id, api::GateDecisionInput decision) {
            return fetch(api::chat_decide_gate, s.token(), id, decision);
          },
  };
}

GateCalls use_gate_calls(reactive::Scope& cx) {
  // Provided calls win, so with them no session is needed.
  if (auto* calls = reactive::use_context<GateCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return gate_calls(*session);
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
