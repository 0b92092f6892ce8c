#pragma once

// A WebSocket server by hand on 127.0.0.1, for one connection, on a thread of its own: it accepts
// the upgrade, writes the bytes it was given as they are (frames no WebSocket library would send,
// say), then holds the connection open, reading what the client sends, until the client ends it
// or 10 seconds pass (a test's guard against a hung client waits longer). Every wait of its is
// bounded, so a client that never comes or never leaves fails the test instead of hanging it.

#include <poll.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarno::runtime::testing {

class HoldingServer {
 public:
  explicit HoldingServer(std::string bytes)
      : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this, bytes = std::move(bytes)] { serve(bytes); });
  }
  ~HoldingServer() { finish(); }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // What the connection came to, once it has ended or the hold has passed.
  struct Held {
    bool client_ended = false;  // the client ended the connection within the hold
    std::string received;       // what the client sent after the upgrade, as it came
  };
  Held finish() {
    if (thread_.joinable()) thread_.join();
    return held_;
  }

 private:
  // Whether `fd` has something to read within `wait`.
  static bool readable(int fd, std::chrono::milliseconds wait) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(wait.count())) == 1;
  }

  void serve(const std::string& bytes) {
    using namespace std::chrono_literals;
    if (!readable(acceptor_.native_handle(), 10s)) return;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws(acceptor_.accept());
    auto& socket = ws.next_layer();
    if (!readable(socket.native_handle(), 10s)) return;
    boost::beast::error_code failed;
    ws.accept(failed);
    if (failed) return;
    boost::asio::write(socket, boost::asio::buffer(bytes), failed);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!failed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= 0ms || !readable(socket.native_handle(), left)) return;
      char chunk[4096];
      const auto got = socket.read_some(boost::asio::buffer(chunk), failed);
      held_.received.append(chunk, got);
    }
    held_.client_ended = true;
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  Held held_;
};

// A server's frame: its first byte (FIN, RSV1-3, opcode), then `payload`, not masked unless
// `masked` (a server's frames never are).
inline std::string server_frame(std::uint8_t first, std::string_view payload, bool masked = false) {
  std::string out{static_cast<char>(first),
                  static_cast<char>((masked ? 0x80 : 0) | payload.size())};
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

// The code of the close frame a client's bytes start with (a client's frames are masked); none
// when they start with no close frame.
inline std::optional<std::uint16_t> client_close_code(std::string_view sent) {
  if (sent.size() < 8 || static_cast<std::uint8_t>(sent[0]) != 0x88) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(sent[i]); };
  return static_cast<std::uint16_t>((byte(6) ^ byte(2)) << 8 | (byte(7) ^ byte(3)));
}

}  // namespace tarno::runtime::testing
