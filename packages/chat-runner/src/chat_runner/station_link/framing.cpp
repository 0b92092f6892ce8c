/*
 * Wraps outgoing messages in numbered envelopes, writes them to the socket as text, and reads
 * single envelopes back. On the way up, a frame is serialized first, then measured, then sent, so
 * a failure in either early step leaves the socket untouched. Failures come back as false or an
 * empty optional, never as an error value.
 */
#include "chat_runner/station_link/framing.hpp"

#include <spdlog/spdlog.h>

#include <variant>

#include "chat_runner/link/credential_text.hpp"
#include "chat_runner/link/first_text_frame.hpp"
#include "chat_runner/station_link/tunnel_settings.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "core/station_link/sensitive_string.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner::station_link {

using station_requests::kMaxFrameBytes;
using station_requests::tunnel_log;
namespace {

// Room for the longest hello: a pairing credential of 4096 bytes escaped at worst six times
// over, and the rest of the hello.
constexpr std::size_t kHelloRoom = 64 * 1024;

// Asked twice for each frame sent: once to pick the writer, once to mark the send as secret. Both
// must agree, so the test lives here alone.
bool carries_credential(const UpFrame& frame) {
  return std::holds_alternative<core::Box<core::StationHello>>(frame.message);
}

std::expected<std::string, json::Error> frame_text(const UpFrame& frame) {
  if (!carries_credential(frame)) return core::write_up_frame(frame);
  // 4096 bytes escaped six times over take 24576 of the 65536 bytes, which leaves 40960 for the
  // other fields.
  return write_credential_text(frame, kHelloRoom);
}

}  // namespace

UpFrame up_frame(core::StationUpMsgV2 message, std::uint64_t generation) {
  UpFrame frame{.protocol = 2,
                .message_id = core::Uuid::new_v4(),
                .connection_generation = generation,
                .message = std::move(message)};
  return frame;
}

boost::asio::awaitable<bool> send_up(runtime::WebSocket& socket, const UpFrame& frame,
                                     std::optional<std::chrono::milliseconds> limit) {
  auto text = frame_text(frame);
  if (!text) {
    tunnel_log().error("failed to serialize Station v2 frame; error={}", text.error().text());
    co_return false;
  }
  // Measured after escaping, in bytes; a text of exactly kMaxFrameBytes still goes out.
  if (text->size() > kMaxFrameBytes) {
    tunnel_log().error(
        "refusing to send oversized Station v2 frame; frame_bytes={} max_frame_bytes={}",
        text->size(), kMaxFrameBytes);
    co_return false;
  }
  runtime::SendOptions options;
  options.timeout = limit;
  options.secret = carries_credential(frame);
  auto sent = co_await socket.send_text(std::move(*text), options);
  if (!sent) {
    tunnel_log().debug("Station v2 send failed; error={}", sent.error().message);
    co_return false;
  }
  co_return true;
}

boost::asio::awaitable<std::optional<DownFrame>> recv_down(runtime::WebSocket& socket,
                                                           std::chrono::milliseconds limit) {
  auto text = co_await first_text_frame(socket, limit);
  // Unlike send_up, nothing is logged here, and the caller cannot tell a time-out from a bad
  // frame.
  if (!text || text->size() > kMaxFrameBytes) co_return std::nullopt;
  auto frame = core::read_down_frame(*text);
  if (!frame) co_return std::nullopt;
  co_return std::move(*frame);
}

}  // namespace tarno::chat_runner::station_link
