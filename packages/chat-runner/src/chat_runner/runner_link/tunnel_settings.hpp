#pragma once

// The timing and size limits of the runner tunnel. The defaults are the ones the Station runs
// with; tests shorten the waits.

#include <chrono>
#include <cstddef>

#include "runtime/websocket.hpp"

namespace tarno::chat_runner::runner_link {

struct TunnelSettings {
  // How long the first answer to the hello may take.
  std::chrono::milliseconds first_answer_limit = std::chrono::seconds(15);
  std::chrono::milliseconds heartbeat_period = std::chrono::seconds(30);
  // The WebSocket's own limit on an incoming message; the link has none of its own. Large
  // enough for any tool call (a 1 MiB write, escaped), small enough that a peer cannot exhaust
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
};

}  // namespace tarno::chat_runner::runner_link
