#pragma once

// The Gate page's service calls, as futures. Each reads the session token
// when it starts; tests provide their own in context.

#include <functional>
#include <string>

#include "api/records/gate.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui::chat {

struct GateCalls {
  std::function<CallFuture<api::GateView>(std::string id)> get_gate;
  std::function<CallFuture<api::GateView>(std::string id, api::GateDecisionInput decision)>
      decide_gate;
};

GateCalls gate_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither.
GateCalls use_gate_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
