#pragma once

// Admission of a signed action that arrived on the tunnel: refused, answered from the
// terminal-result cache, or reserved, registered as in flight and started as a task.

#include <optional>

#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_requests/up_messages.hpp"
#include "core/action/action_envelope.hpp"
#include "core/custody/custody_action.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/task_set.hpp"

namespace tarno::chat_runner::station_requests {

// `custody` is the binding of a verified custody action; its results are sent under custody.
void handle_action(const SharedState& state, core::ActionEnvelope envelope,
                   std::optional<core::CustodyActionBinding> custody, const UpSender& up,
                   runtime::TaskSet& tasks, const runtime::CancellationToken& cancel);

}  // namespace tarno::chat_runner::station_requests
