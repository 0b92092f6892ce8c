#pragma once

// Waiting for a peer's first answer on a fresh connection.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "runtime/websocket.hpp"

namespace tarno::chat_runner {

// The payload of the next text message before `limit` passes (counted once, from the call).
// Binary, ping and pong messages are skipped under the same deadline; a time-out, an ended
// connection or a close give none.
boost::asio::awaitable<std::optional<std::string>> first_text_frame(
    runtime::WebSocket& socket, std::chrono::milliseconds limit);

}  // namespace tarno::chat_runner
