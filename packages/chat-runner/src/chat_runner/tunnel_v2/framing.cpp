/*
 * Wraps outgoing messages in protocol 2 frames and moves frames over the WebSocket as text. One
 * size limit, kMaxFrameBytes, applies in both directions. Sending reports a failure as false,
 * receiving as an empty optional.
 */
#include "chat_runner/tunnel_v2/framing.hpp"

#include <spdlog/spdlog.h>

#include "chat_runner/lib/first_text_frame.hpp"
#include "chat_runner/tunnel_v2/tunnel_log.hpp"
#include "chat_runner/tunnel_v2/tunnel_settings.hpp"

namespace tarno::chat_runner::tunnel_v2 {

UpFrame up_frame(core::StationUpMsgV2 message, std::uint64_t generation) {
  UpFrame frame{.protocol = 2,
                .message_id = core::Uuid::new_v4(),
                .connection_generation = generation,
                .message = std::move(message)};
  return frame;
}

boost::asio::awaitable<bool> send_up(runtime::WebSocket& socket, const UpFrame& frame) {
  auto text = core::write_up_frame(frame);
  if (!text) {
    tunnel_log().error("failed to serialize Station v2 frame; error={}", text.error().text());
    co_return false;
  }
  // The limit is inclusive: text of exactly kMaxFrameBytes goes out, and one byte more is refused
  // before it reaches the socket.
  if (text->size() > kMaxFrameBytes) {
    tunnel_log().error(
        "refusing to send oversized Station v2 frame; frame_bytes={} max_frame_bytes={}",
        text->size(), kMaxFrameBytes);
    co_return false;
  }
  auto sent = co_await socket.send_text(std::move(*text));
  if (!sent) {
    tunnel_log().debug("Station v2 send failed; error={}", sent.error().message);
    co_return false;
  }
  co_return true;
}

boost::asio::awaitable<std::optional<DownFrame>> recv_down(runtime::WebSocket& socket,
                                                           std::chrono::milliseconds limit) {
  auto text = co_await first_text_frame(socket, limit);
  // No text, oversized text and text that does not parse give the same empty optional, so a caller
  // cannot tell them apart.
  if (!text || text->size() > kMaxFrameBytes) co_return std::nullopt;
  auto frame = core::read_down_frame(*text);
  if (!frame) co_return std::nullopt;
  co_return std::move(*frame);
}

}  // namespace tarno::chat_runner::tunnel_v2
