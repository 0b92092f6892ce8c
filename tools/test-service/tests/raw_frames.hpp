#pragma once

// WebSocket frames written as bytes, so that a client can send what no WebSocket library would:
// frames that fail the connection (RFC 6455 5 and 7.1.7). And what such a client sees afterwards
// while it holds the connection open, sending nothing as a WebSocket.

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "read_within.hpp"

namespace tarno::test_service::testing {

// One frame: its first byte (FIN, RSV1-3, opcode), then `payload`, masked as a client's frames
// are unless `masked` is false.
inline std::string frame_bytes(std::uint8_t first, std::string_view payload, bool masked = true) {
  std::string out(1, static_cast<char>(first));
  const std::uint8_t mask_bit = masked ? 0x80 : 0;
  if (payload.size() < 126) {
    out += static_cast<char>(mask_bit | payload.size());
  } else {
    out += static_cast<char>(mask_bit | 126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xff);
  }
  const std::string key = "\x1f\x2e\x3d\x4c";
  if (masked) out += key;
  for (std::size_t i = 0; i < payload.size(); ++i)
    out += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  return out;
}

// A close frame's payload: the code, then the reason.
inline std::string close_payload(std::uint16_t code, std::string_view reason = {}) {
  std::string out{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  return out.append(reason);
}

// A client's frame that fails the connection, and the code of the close frame that answers it.
struct FailingFrame {
  const char* name;
  std::string bytes;
  std::uint16_t answer;
};

inline std::vector<FailingFrame> failing_frames() {
  constexpr std::uint8_t kClose = 0x88, kText = 0x81, kRsv1 = 0x40;
  constexpr std::uint16_t kProtocolError = 1002, kBadPayload = 1007;
  const auto bye = close_payload(1000, "bye");
  return {
      {"a close frame of one byte", frame_bytes(kClose, "\x03"), kProtocolError},
      {"a close reason over 123 bytes",
       frame_bytes(kClose, close_payload(1000, std::string(124, 'r'))), kProtocolError},
      {"close code 1005", frame_bytes(kClose, close_payload(1005)), kProtocolError},
      {"close code 1006", frame_bytes(kClose, close_payload(1006)), kProtocolError},
      {"close code 999", frame_bytes(kClose, close_payload(999)), kProtocolError},
      {"close code 1004", frame_bytes(kClose, close_payload(1004)), kProtocolError},
      {"a close reason not UTF-8", frame_bytes(kClose, close_payload(1000, "\xff\xfe")),
       kProtocolError},
      {"a fragmented close frame", frame_bytes(kClose & 0x7f, bye), kProtocolError},
      {"an unmasked close frame", frame_bytes(kClose, bye, false), kProtocolError},
      {"a close frame with RSV1", frame_bytes(kClose | kRsv1, bye), kProtocolError},
      {"an unmasked text frame", frame_bytes(kText, "{}", false), kProtocolError},
      {"opcode 3", frame_bytes(0x83, "{}"), kProtocolError},
      {"a text frame with RSV1", frame_bytes(kText | kRsv1, "{}"), kProtocolError},
      {"text not UTF-8", frame_bytes(kText, "\"\xff\xfe\""), kBadPayload},
  };
}

// Writes `bytes` as they are; false once the connection is broken.
inline bool write_bytes(TestSocket& socket, std::string_view bytes) {
  boost::beast::error_code failed;
  boost::asio::write(socket.next_layer().socket(), boost::asio::buffer(bytes.data(), bytes.size()),
                     failed);
  return !failed;
}

// The bytes the service sent until it ended its side of the connection, read as they are; none
// when it has not within `wait`. Nothing is sent meanwhile, so the connection stays open.
inline std::optional<std::string> read_to_end(boost::asio::io_context& io, TestSocket& socket,
                                              std::chrono::milliseconds wait) {
  auto& tcp = socket.next_layer();
  tcp.expires_after(wait);
  std::string sent;
  while (true) {
    char bytes[4096];
    std::optional<boost::beast::error_code> done;
    std::size_t got = 0;
    tcp.async_read_some(boost::asio::buffer(bytes),
                        [&](boost::beast::error_code error, std::size_t n) {
                          done = error;
                          got = n;
                        });
    io.restart();
    while (!done && io.run_one() > 0) {
    }
    sent.append(bytes, got);
    if (!done || *done == boost::beast::error::timeout) return std::nullopt;
    if (*done) return sent;
  }
}

// The code of the close frame that `sent` starts with (server frames are not masked); none when
// it starts with no close frame.
inline std::optional<std::uint16_t> close_code_of(std::string_view sent) {
  if (sent.size() < 4 || static_cast<std::uint8_t>(sent[0]) != 0x88) return std::nullopt;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(sent[2]) << 8 |
                                    static_cast<std::uint8_t>(sent[3]));
}

// Whether the connection refuses what the client sends within `wait`: a byte at a time, as a
// service that only shut its own side would still take them.
inline bool refuses_bytes(TestSocket& socket, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    boost::beast::error_code failed;
    socket.next_layer().socket().write_some(boost::asio::buffer("x", 1), failed);
    if (failed) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace tarno::test_service::testing
