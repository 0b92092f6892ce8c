#pragma once

// Reading and writing the runner link's frames: one compact JSON message per WebSocket text
// frame, in both directions.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/station_link/runner_link.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/websocket.hpp"

namespace tarno::chat_runner::runner_link {

// The runner version sent in every hello and heartbeat: "0.2.1".
std::string version();

// The wire type name of a down message: "registered", "hello_ok", "denied", "policy",
// "tool_call".
std::string_view kind_name(const core::RunnerDownMsg& message);

// A text frame's down message, or the reader's display text.
std::expected<core::RunnerDownMsg, std::string> parse_down(std::string_view text);

// The first usable down message within `limit` (one deadline for the whole wait): a text frame
// ends the wait with its message, or with none when it does not parse; a close frame, the end
// of the stream, a read error or the deadline end it with none; binary, ping and pong frames are
// skipped.
boost::asio::awaitable<std::optional<core::RunnerDownMsg>> recv_down(
    runtime::WebSocket& socket, std::chrono::milliseconds limit);

// Writes `message` as one text frame; false when it could not be serialised or written, or
// the write took longer than `limit` (which breaks the connection off); each is logged. A hello
// carries a credential: no copy of it outlives the send.
boost::asio::awaitable<bool> send_up(runtime::WebSocket& socket, core::RunnerUpMsg message,
                                     std::optional<std::chrono::milliseconds> limit = {});

enum class SendOutcome { sent, failed, cancelled };
// send_up unless `cancel` has fired; a token that fires while the frame is written still makes
// it `cancelled`. The write itself ends at once when the attempt breaks the connection off on
// cancellation (see connect_once).
boost::asio::awaitable<SendOutcome> send_up_or_cancel(
    runtime::WebSocket& socket, core::RunnerUpMsg message, runtime::CancellationToken cancel,
    std::optional<std::chrono::milliseconds> limit = {});

}  // namespace tarno::chat_runner::runner_link
