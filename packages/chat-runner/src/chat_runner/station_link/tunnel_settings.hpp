#pragma once

// The timing and size limits of the protocol-2 tunnel. The defaults are the ones the Station
// runs with; tests shorten the periods.

#include <chrono>
#include <cstddef>
#include <functional>

#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_requests/up_messages.hpp"
#include "core/station_link/frames.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/task_set.hpp"
#include "runtime/websocket.hpp"

namespace tarno::chat_runner::station_link {

// Where the session hands every screened down message.
using DownHandler = std::function<void(const station_requests::SharedState&, core::StationDownMsgV2,
                                       const station_requests::UpSender&, runtime::TaskSet&,
                                       const runtime::CancellationToken&)>;

struct TunnelSettings {
  // The WebSocket's own limit on an incoming message: larger than any frame the service may
  // send (an action with 1 MiB of arguments fits), small enough that a peer cannot exhaust
  // memory. A longer message ends the connection.
  std::size_t max_message_bytes = 8 * 1024 * 1024;
  // What the incoming messages of one connection may hold at once, queued or being handled;
  // while it is spent the connection is not read.
  std::size_t max_held_bytes = 16 * 1024 * 1024;
  // Name resolution, TCP, TLS and the upgrade together; a service that stalls any of them
  // fails the attempt.
  std::chrono::milliseconds connect_limit = std::chrono::seconds(30);
  // Looks the service's host up; empty: the system's resolver.
  runtime::NameResolver resolver = {};
  // Each frame sent: a service that stops reading ends the connection.
  std::chrono::milliseconds send_limit = std::chrono::seconds(60);
  std::chrono::milliseconds handshake_receive_limit = std::chrono::seconds(15);
  std::chrono::milliseconds heartbeat_period = std::chrono::seconds(30);
  // Empty: request handling's handle_down.
  DownHandler down_handler = {};
};

}  // namespace tarno::chat_runner::station_link
