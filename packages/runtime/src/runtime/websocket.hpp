#pragma once

// A WebSocket client over TCP or TLS (Boost.Beast behind a thin handle).
//
// One reader task per connection reads every incoming message into a small queue, and
// receive() takes from that queue, so a receive can be raced and cancelled freely: the read on
// the socket itself is never cancelled (that would break the connection). A full queue stops
// the reader, so a slow consumer slows the peer down instead of filling memory; a byte budget
// can bound the bytes held besides (see WebSocketOptions::max_held_bytes).
//
// Nothing is timed unless asked: connect and each write take an optional time limit; reads
// wait for as long as the peer is silent. A connect or write that runs out of time breaks
// the connection.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/byte_budget.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/channel.hpp"
#include "runtime/name_lookups.hpp"

namespace tarno::runtime {

struct WebSocketError {
  enum class Kind {
    refused_url,      // the address is not allowed (see websocket_url.hpp); nothing was sent
    connect,          // name resolution or TCP
    tls,              // TLS handshake or certificate
    handshake,        // the HTTP upgrade or the sub-protocol
    timeout,          // the call's time limit passed; the connection is broken
    cancelled,        // the connect's cancellation token fired
    message_too_big,  // an incoming message passed the limit; the connection is closed
    closed,           // the connection has ended (after a close, or dropped)
    io,               // any other failure of the connection
  };
  Kind kind;
  std::string message;
};

inline constexpr std::size_t kDefaultMaxMessageBytes = 2 * 1024 * 1024;

// The system's resolver (getaddrinfo), as the connect uses it unless told otherwise.
std::expected<std::vector<std::string>, std::string> resolve_with_system(const std::string& host);

struct WebSocketOptions {
  // Offered in this order in Sec-WebSocket-Protocol. When the server selects one, it must be
  // one of these; it may select none.
  std::vector<std::string> subprotocols = {};
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::size_t max_message_bytes = kDefaultMaxMessageBytes;
  // At most this many bytes of incoming messages are held between the socket and whoever
  // consumes them: a message holds its bytes until it is dropped, and while the budget is
  // spent the connection is not read. None: only the queue's length bounds them.
  std::optional<std::size_t> max_held_bytes = {};
  // Covers name resolution, TCP, TLS and the upgrade; none by default.
  std::optional<std::chrono::milliseconds> connect_timeout = {};
  // Abandons the connect when it fires.
  std::optional<CancellationToken> cancel = {};
  // Looks the host up; empty: resolve_with_system.
  NameResolver resolver = {};
  // Shared by the connects of one link: at most one lookup of theirs is under way at a time.
  // None: this connect's lookup is its own.
  std::shared_ptr<NameLookups> lookups = {};
};

struct WebSocketMessage {
  enum class Kind { text, binary, ping, pong, close };
  Kind kind;
  std::string data;              // payload; the reason of a close
  std::uint16_t close_code = 0;  // of a close; 1005 when the peer gave none
  ByteShare held = {};           // its part of the connection's byte budget, if it has one
};

struct SendOptions {
  std::optional<std::chrono::milliseconds> timeout = {};
  // The payload is a secret (a credential): its memory is overwritten once the write ends.
  bool secret = false;
};

class WebSocket {
 public:
  static boost::asio::awaitable<std::expected<WebSocket, WebSocketError>> connect(
      std::string url, WebSocketOptions options = {});

  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  // Drops the connection without a closing handshake.
  ~WebSocket();

  // The sub-protocol the server selected; empty when none.
  const std::string& subprotocol() const;

  // The next incoming message. Pings are answered by the client itself and only reported.
  // After a close message, or when the connection fails, the error says why (closed,
  // message_too_big, io), and every later call says closed.
  boost::asio::awaitable<std::expected<WebSocketMessage, WebSocketError>> receive();

  // Writes are queued first come, first served; each waits for the previous one.
  boost::asio::awaitable<std::expected<void, WebSocketError>> send_text(std::string text,
                                                                        SendOptions options = {});
  boost::asio::awaitable<std::expected<void, WebSocketError>> send_binary(std::string bytes,
                                                                          SendOptions options = {});
  boost::asio::awaitable<std::expected<void, WebSocketError>> ping(std::string payload = {},
                                                                   SendOptions options = {});
  // Sends a close frame; the peer's answering close then arrives through receive().
  boost::asio::awaitable<std::expected<void, WebSocketError>> close(std::uint16_t code,
                                                                    std::string reason = {},
                                                                    SendOptions options = {});
  // Ends the connection at once, without a closing handshake.
  void drop();

  struct Impl;
  using Incoming = std::expected<WebSocketMessage, WebSocketError>;

 private:
  static boost::asio::awaitable<std::expected<WebSocket, WebSocketError>> open_connection(
      std::string url, WebSocketOptions options);
  WebSocket(std::shared_ptr<Impl> impl, Receiver<Incoming> incoming);
  std::shared_ptr<Impl> impl_;
  std::optional<Receiver<Incoming>> incoming_;
  bool ended_ = false;
};

}  // namespace tarno::runtime
