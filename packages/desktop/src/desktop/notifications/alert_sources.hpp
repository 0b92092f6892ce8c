#pragma once

// What the notification centre and the settings card reach outside the page: the two service
// calls the alert poll makes, and the blocking pool the preference is saved on. The signed-in
// session's calls and a thread per save are the defaults; tests provide their own in context.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "reactive/scope.hpp"
#include "reactive/worker.hpp"
#include "ui/session_calls.hpp"

namespace tarno::desktop::notifications {

struct AlertPollCalls {
  std::function<ui::CallFuture<std::vector<api::PassageView>>(std::uint64_t limit)> list_passages;
  std::function<ui::CallFuture<std::vector<api::GateView>>(std::uint64_t limit)> assigned_gates;
};

// Provided calls, else those of the signed-in session above; none outside a signed-in frame.
std::optional<AlertPollCalls> use_alert_poll_calls(reactive::Scope& cx);

// Where blocking file work runs.
struct BlockingPool {
  reactive::Worker* worker = nullptr;
};

// The provided pool, else one that runs each job on a thread of its own.
reactive::Worker& use_blocking_pool(reactive::Scope& cx);

}  // namespace tarno::desktop::notifications
