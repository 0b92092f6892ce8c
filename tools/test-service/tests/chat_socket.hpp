#pragma once

// A conversation's chat socket as the app opens it (the session sub-protocols), read frame by
// frame with a time limit, and written as the app writes it.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raw_frames.hpp"
#include "read_within.hpp"
#include "test_service/sockets.hpp"

namespace tarno::test_service::testing {

class ChatSocket {
 public:
  // With `receive_buffer`, the client's receive buffer is fixed at that many bytes, as a client's
  // that stops reading is: the kernel's own tuning would let it take tens of MiB.
  ChatSocket(std::uint16_t port, const std::string& conversation, const std::string& token,
             int receive_buffer = 0)
      : socket_(io_) {
    auto& stream = socket_.next_layer();
    stream.expires_after(std::chrono::seconds(10));
    // Set before the connection is made, so that the window offered follows it.
    stream.socket().open(boost::asio::ip::tcp::v4());
    if (receive_buffer > 0)
      stream.socket().set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
    stream.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    socket_.set_option(boost::beast::websocket::stream_base::decorator(
        [token](boost::beast::websocket::request_type& request) {
          request.set(boost::beast::http::field::sec_websocket_protocol,
                      std::string(kChatProtocol) + ", " + token);
        }));
    socket_.handshake("127.0.0.1", "/chat/conversations/" + conversation + "/ws");
  }

  // The HTTP status the service answers an upgrade with (101 when it is accepted).
  static unsigned upgrade_status(std::uint16_t port, const std::string& conversation,
                                 const std::string& token) {
    boost::asio::io_context io;
    boost::beast::websocket::stream<boost::beast::tcp_stream> socket(io);
    boost::asio::ip::tcp::resolver resolver(io);
    socket.next_layer().expires_after(std::chrono::seconds(10));
    socket.next_layer().connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    socket.set_option(boost::beast::websocket::stream_base::decorator(
        [token](boost::beast::websocket::request_type& request) {
          request.set(boost::beast::http::field::sec_websocket_protocol,
                      std::string(kChatProtocol) + ", " + token);
        }));
    boost::beast::websocket::response_type response;
    boost::beast::error_code ignored;
    socket.handshake(response, "127.0.0.1", "/chat/conversations/" + conversation + "/ws", ignored);
    return response.result_int();
  }

  void send(const std::string& text) {
    socket_.next_layer().expires_after(std::chrono::seconds(10));
    socket_.text(true);
    socket_.write(boost::asio::buffer(text));
  }
  // A fragment of one text message, written as a frame of its own; the message ends with `last`.
  void send_fragment(std::string_view bytes, bool last) {
    socket_.next_layer().expires_after(std::chrono::seconds(10));
    socket_.text(true);
    socket_.write_some(last, boost::asio::buffer(bytes.data(), bytes.size()));
  }
  // A user's message as the app writes it.
  void say(const std::string& content) {
    send(nlohmann::json{
        {"type", "user_message"}, {"content", content}, {"model", nullptr}, {"mode", "quick"}}
             .dump());
  }
  // The frames of one reply, up to its "done" or "error" (the runner status skipped); fewer when
  // the connection ends first or nothing comes within `wait`.
  std::vector<nlohmann::json> reply(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    std::vector<nlohmann::json> frames;
    while (auto frame = next(wait)) {
      const auto type = frame->is_object() ? frame->value("type", "") : "";
      if (type == "runner_status") continue;
      frames.push_back(*frame);
      if (type == "done" || type == "error") break;
    }
    return frames;
  }

  // Any bytes as they are (raw_frames.hpp); false once the connection is broken. Nothing is read
  // or sent as a WebSocket after them: the connection stays open.
  bool send_bytes(std::string_view bytes) { return write_bytes(socket_, bytes); }
  // The bytes the service sent until it ended its side of the connection; none within `wait`.
  std::optional<std::string> read_to_end(std::chrono::milliseconds wait) {
    return testing::read_to_end(io_, socket_, wait);
  }
  // Whether the connection refuses what the client sends within `wait`.
  bool refuses_bytes(std::chrono::milliseconds wait) {
    return testing::refuses_bytes(socket_, wait);
  }

  // The next frame, or none within `wait` (the socket is then closed).
  std::optional<nlohmann::json> next(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto text = read_within(io_, socket_, wait);
    if (!text) return std::nullopt;
    return nlohmann::json::parse(*text, nullptr, false);
  }
  // The next frame of `type`, the others skipped; none within `wait` for each.
  std::optional<nlohmann::json> next_of(std::string_view type,
                                        std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    while (auto frame = next(wait))
      if (frame->is_object() && frame->value("type", "") == type) return frame;
    return std::nullopt;
  }

 private:
  boost::asio::io_context io_;
  TestSocket socket_;
};

}  // namespace tarno::test_service::testing
