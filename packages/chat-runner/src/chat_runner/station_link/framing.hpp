#pragma once

// One protocol-2 frame in each direction: an up envelope written and sent as one text frame of
// at most 2 MiB, and a down envelope received within a time limit (the handshake's).

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>

#include "core/station_link/frames.hpp"
#include "runtime/websocket.hpp"

namespace tarno::chat_runner::station_link {

using UpFrame = core::WireEnvelope<core::StationUpMsgV2>;
using DownFrame = core::WireEnvelope<core::StationDownMsgV2>;

// False when the frame could not be written, was over 2 MiB (nothing sent), the connection
// failed or the write took longer than `limit` (which breaks the connection off); each is
// logged here. A hello may carry the pairing credential: no copy of its text outlives the send.
boost::asio::awaitable<bool> send_up(runtime::WebSocket& socket, const UpFrame& frame,
                                     std::optional<std::chrono::milliseconds> limit = {});

// The next down envelope before `limit` passes (counted once, from the call). Binary, ping and
// pong messages are skipped; a time-out, an ended connection, a close, a text frame over
// 2 MiB or one that does not parse give none.
boost::asio::awaitable<std::optional<DownFrame>> recv_down(runtime::WebSocket& socket,
                                                           std::chrono::milliseconds limit);

// A new envelope around `message`: protocol 2, a new random message id.
UpFrame up_frame(core::StationUpMsgV2 message, std::uint64_t generation);

}  // namespace tarno::chat_runner::station_link
