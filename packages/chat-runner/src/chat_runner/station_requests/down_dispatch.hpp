#pragma once

// The one entry through which every protocol-2 down message reaches request handling once the
// handshake is over. It never waits: immediate answers are offered to the up queue, and actions
// and reviews run as tasks on the session's task set. No message ends the session.

#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_requests/up_messages.hpp"
#include "core/station_link/frames.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/task_set.hpp"

namespace tarno::chat_runner::station_requests {

void handle_down(const SharedState& state, core::StationDownMsgV2 message, const UpSender& up,
                 runtime::TaskSet& tasks, const runtime::CancellationToken& cancel);

}  // namespace tarno::chat_runner::station_requests
