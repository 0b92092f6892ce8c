#pragma once

// A Station that speaks the tunnel's frames by hand over a plain WebSocket, with a device key of
// its own: the handshake as the Station runs it, or any frame a hostile peer might send instead.
// Every read has a time limit, so a connection the service keeps open fails the test instead of
// hanging it.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/ed25519.hpp"
#include "core/domain/content_hash.hpp"
#include "raw_frames.hpp"
#include "read_within.hpp"
#include "test_service/sockets.hpp"
#include "test_service/station_link.hpp"

namespace tarno::test_service::testing {

class HandStation {
 public:
  using Json = nlohmann::json;

  explicit HandStation(std::uint16_t port) : socket_(io_) {
    boost::asio::ip::tcp::resolver resolver(io_);
    socket_.next_layer().expires_after(std::chrono::seconds(10));
    socket_.next_layer().connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    socket_.handshake("127.0.0.1", std::string(kTunnelPath));
  }

  // The hello of a registered Station.
  Json hello(const std::string& station_id) const {
    return {{"supported_protocols", {{"min", 2}, {"max", 2}}},
            {"identity", {{"kind", "registered"}, {"station_id", station_id}}},
            {"app_version", "0.2.1"},
            {"platform", "linux"},
            {"architecture", "x86_64"},
            {"device_key_id", "device-1"},
            {"device_public_key", signer_.public_key().to_base64()},
            {"capability_digest", std::string(64, '0')},
            {"config_revision", 2}};
  }

  // The signed answer to `challenge` (its data) for `hello`, hashed as the Station hashes it.
  Json response(const Json& challenge, const Json& hello) const {
    const auto hello_hash = core::ContentHash::digest(hello.dump()).to_hex();
    const Json payload = {{"protocol", 2},
                          {"challenge_id", challenge["challenge_id"]},
                          {"server_nonce", challenge["server_nonce"]},
                          {"hello_hash", hello_hash}};
    return {{"challenge_id", challenge["challenge_id"]},
            {"server_nonce", challenge["server_nonce"]},
            {"hello_hash", hello_hash},
            {"device_signature",
             {{"key_id", "device-1"},
              {"algorithm", "ed25519"},
              {"signature", signer_.sign(payload.dump()).to_base64()}}}};
  }

  // The hello of a registered Station, answered through to the service's verdict: the
  // "hello_accepted" or "denied" frame.
  Json register_as(const std::string& station_id) {
    const auto sent = hello(station_id);
    send("hello", sent, 1);
    const auto challenge = read_of("challenge");
    generation_ = challenge.value("connection_generation", std::uint64_t{7});
    send("challenge_response", response(challenge["message"]["data"], sent));
    return read();
  }

  // Admitted as `station_id` and configured: the snapshot the service sent, null when the
  // Station was not admitted.
  Json connect_as(const std::string& station_id) {
    if (register_as(station_id).value(Json::json_pointer("/message/type"), "") != "hello_accepted")
      return Json();
    auto snapshot = read_of("config_snapshot")["message"]["data"];
    send("config_applied",
         {{"station_id", station_id}, {"config_revision", snapshot["config_revision"]}});
    return snapshot;
  }

  // The next frame; none when the connection ends or nothing comes within `wait`.
  std::optional<Json> next(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    auto text = read_within(io_, socket_, wait);
    if (!text) return std::nullopt;
    return Json::parse(*text, nullptr, false);
  }
  // The next frame, null for none.
  Json read() { return next().value_or(Json()); }
  // The next frame of `type`, the others skipped; null for none.
  Json read_of(std::string_view type) {
    while (auto frame = next())
      if (frame->is_object() && frame->value(Json::json_pointer("/message/type"), "") == type)
        return *frame;
    return Json();
  }

  // A frame in an envelope: protocol 2, a new message id, the connection's generation unless
  // one is given.
  bool send(std::string_view type, const Json& data, std::uint64_t generation = 0) {
    return send_text(frame(type, data, generation).dump());
  }
  Json frame(std::string_view type, const Json& data, std::uint64_t generation = 0) const {
    return {{"protocol", 2},
            {"message_id", new_uuid()},
            {"connection_generation", generation ? generation : generation_},
            {"message", {{"type", type}, {"data", data}}}};
  }
  // Any text as one frame; false once the connection is broken.
  bool send_text(std::string_view text) {
    boost::beast::error_code failed;
    socket_.text(true);
    socket_.write(boost::asio::buffer(text.data(), text.size()), failed);
    return !failed;
  }
  // One text message of `bytes`: `head`, then spaces, in frames of at most `fragment` bytes; how
  // many bytes were written before the connection broke (all of them when it did not).
  std::size_t send_in_fragments(std::string_view head, std::size_t bytes, std::size_t fragment) {
    std::size_t written = 0;
    socket_.text(true);
    while (written < bytes) {
      std::string part(written < head.size() ? head.substr(written, fragment) : "");
      part.resize(std::min(fragment, bytes - written), ' ');
      boost::beast::error_code failed;
      socket_.write_some(written + part.size() == bytes, boost::asio::buffer(part), failed);
      if (failed) break;
      written += part.size();
    }
    return written;
  }

  // The Station's close frame (`code`), written as its own bytes so that nothing waits for the
  // service's answer or closes: the connection stays open, and nothing more is read or sent on it
  // as a WebSocket. False once the connection is broken.
  bool send_close_frame(std::uint16_t code) {
    return send_bytes(frame_bytes(0x88, close_payload(code)));
  }
  // Any bytes as they are (raw_frames.hpp); false once the connection is broken.
  bool send_bytes(std::string_view bytes) { return write_bytes(socket_, bytes); }

  // The bytes the service sent until it ended its side of the connection, read as they are; none
  // when it has not within `wait`. Nothing is sent meanwhile, so the connection stays open.
  std::optional<std::string> read_to_end(std::chrono::milliseconds wait) {
    return testing::read_to_end(io_, socket_, wait);
  }

  // Whether the connection refuses what this Station sends within `wait`: a byte at a time, as a
  // service that only shut its own side would still take them.
  bool refuses_bytes(std::chrono::milliseconds wait) {
    return testing::refuses_bytes(socket_, wait);
  }

  // The bytes the service has sent that this Station has not read yet.
  std::size_t unread_bytes() { return socket_.next_layer().socket().available(); }

  // How the connection ended, read until it did: the message types read on the way, and the
  // service's close frame when it sent one (none when the connection broke off without one).
  struct Ending {
    bool ended = false;  // false: still open once `wait` passed
    std::optional<boost::beast::websocket::close_reason> close;
    std::vector<std::string> types;
  };
  Ending ending(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    Ending out;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      boost::beast::error_code failed;
      auto text = read_within(io_, socket_,
                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()),
                              &failed);
      if (text) {
        const auto frame = Json::parse(*text, nullptr, false);
        out.types.push_back(frame.is_object() ? frame.value(Json::json_pointer("/message/type"), "")
                                              : "");
        continue;
      }
      if (failed == boost::beast::error::timeout) break;
      out.ended = true;
      // A close frame read counts even when the closing after it broke off (the service cuts a
      // peer that took too long to answer).
      if (failed == boost::beast::websocket::error::closed ||
          socket_.reason().code != boost::beast::websocket::close_code::none)
        out.close = socket_.reason();
      break;
    }
    return out;
  }

 private:
  boost::asio::io_context io_;
  TestSocket socket_;
  core::Ed25519Signer signer_ = core::Ed25519Signer::generate();
  std::uint64_t generation_ = 1;
};

}  // namespace tarno::test_service::testing
