#pragma once

// Breaks a tunnel's connection off from whichever thread cancels the runtime, for as long as
// the connection attempt holds it: a send to a peer that stopped reading then fails at once
// and the attempt sees the token, so a stop never waits on the peer.

#include <memory>

#include "runtime/cancellation.hpp"
#include "runtime/websocket.hpp"

namespace tarno::chat_runner {

class ConnectionBreaker {
 public:
  ConnectionBreaker(runtime::WebSocket& socket, const runtime::CancellationToken& cancel);
  // From now on a cancellation leaves the connection alone.
  ~ConnectionBreaker();
  ConnectionBreaker(const ConnectionBreaker&) = delete;
  ConnectionBreaker& operator=(const ConnectionBreaker&) = delete;

 private:
  struct Target;
  std::shared_ptr<Target> target_;
  runtime::CancellationToken::Registration registration_;
};

}  // namespace tarno::chat_runner
