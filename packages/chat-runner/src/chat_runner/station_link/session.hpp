#pragma once

// The session of one accepted protocol-2 connection: it screens every down frame (form,
// envelope, generation, replay) and hands the rest to request handling, sends what request
// handling queues, sends a heartbeat cycle every period and watches the tasks of the
// connection. It alone reads and writes the connection. When it ends, every task of the
// connection is cancelled and has stopped before it returns.

#include <boost/asio/awaitable.hpp>
#include <cstdint>

#include "chat_runner/link/connection_outcome.hpp"
#include "chat_runner/station_link/tunnel_settings.hpp"
#include "chat_runner/station_requests/shared_state.hpp"
#include "core/domain/content_hash.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/websocket.hpp"

namespace tarno::chat_runner::station_link {

// Cancelled or SessionEnded. `announced_digest` is the capability digest the service last
// heard; `cancel` is the runtime's token.
boost::asio::awaitable<ConnectionOutcome> session(runtime::WebSocket& socket,
                                                  station_requests::SharedState state,
                                                  std::uint64_t generation,
                                                  core::ContentHash announced_digest,
                                                  runtime::CancellationToken cancel,
                                                  const TunnelSettings& settings);

}  // namespace tarno::chat_runner::station_link
