#pragma once

// One runner-tunnel session on a greeted connection: it hands every down message to
// handle_down, writes what the tool calls queue, sends a heartbeat every period (the first one
// period after the start) and reports tool tasks that failed. It alone reads and writes the
// connection. When it ends, every tool call of the session is cancelled and aborted.

#include <boost/asio/awaitable.hpp>

#include "chat_runner/runner_link/connection_outcome.hpp"
#include "chat_runner/runner_link/shared_state.hpp"
#include "chat_runner/runner_link/tunnel_settings.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/websocket.hpp"

namespace tarno::chat_runner::runner_link {

// Cancelled (the runtime's `cancel` fired) or SessionEnded. `state` holds the run's shared
// handles; the session starts an empty approval set of its own.
boost::asio::awaitable<ConnectionOutcome> session(runtime::WebSocket& socket, SharedState state,
                                                  runtime::CancellationToken cancel,
                                                  const TunnelSettings& settings);

}  // namespace tarno::chat_runner::runner_link
