#pragma once

// One plain HTTP exchange with a server on the loopback interface (the local model server):
// never through a proxy, never following a redirect, the connect and the whole exchange bounded
// in time, the body capped, and the action's cancellation ending it at once.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::providers {

struct HttpRequest {
  std::string url;
  std::optional<std::string> json_body =
      {};  // POST with Content-Type application/json; GET without
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds timeout{120'000};  // the whole exchange
  std::size_t body_limit = 0;                  // a body above it is refused
};

struct HttpExchange {
  enum class Outcome {
    Complete,     // status 200 and the whole body
    Refused,      // another status: the body is not read
    Cancelled,    // the token fired
    SendFailed,   // no response: refused connection, connect or request time-out, protocol error
    TooLarge,     // the declared length or the bytes read went over the limit
    Interrupted,  // the body stopped early (a read error or the time-out while reading)
  };
  Outcome outcome = Outcome::SendFailed;
  long status = 0;
  std::string body = {};
};

// False when libcurl cannot be set up in this process.
bool http_client_available();

// Runs on the blocking pool; the token is checked before the network on every wake-up.
boost::asio::awaitable<HttpExchange> exchange_http(HttpRequest request,
                                                   runtime::CancellationToken cancellation);

}  // namespace tarno::chat_runner::providers
