#include "runtime/websocket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "runtime/blocking.hpp"
#include "runtime/detail/tls_context.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/websocket_url.hpp"

namespace tarno::runtime {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Kind = WebSocketError::Kind;
using Strand = asio::strand<asio::any_io_executor>;

namespace {

constexpr std::size_t kIncomingQueue = 16;
constexpr std::size_t kFirstReadChunk = 4 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;
const auto kTuple = asio::as_tuple(asio::use_awaitable);

WebSocketError error(Kind kind, std::string message) {
  return WebSocketError{kind, std::move(message)};
}

bool is_tls_error(const error_code& ec) {
  return ec.category() == asio::error::get_ssl_category() ||
         ec.category() == asio::ssl::error::get_stream_category();
}

// Breaks off whatever the connection is doing: every pending operation fails.
template <class Stream>
void break_off(Stream& stream) {
  error_code ignored;
  beast::get_lowest_layer(stream).socket().close(ignored);
}

// Overwrites a secret payload's whole buffer however its write ends, also when the call is
// abandoned; a moved-from text keeps a short payload in its own buffer.
struct Cleanse {
  std::string& payload;
  bool secret;
  ~Cleanse() {
    if (!secret) return;
    payload.resize(payload.capacity());
    OPENSSL_cleanse(payload.data(), payload.size());
    payload.clear();
  }
};

// How long the client waits for the server to end the connection once the closing handshake is
// done, or a frame of the server's has failed the connection, before it ends it itself.
constexpr std::chrono::seconds kClosingWait{1};

// The connection's stream, whose WebSocket teardown takes at most kClosingWait: Beast's own waits
// for the server to end the connection (and, over TLS, for its close_notify) for as long as the
// server holds it, and the read that reports the close or the failure waits with it.
template <class Stream>
struct Bounded : Stream {
  using Stream::Stream;
};

// Found by Beast (argument-dependent lookup) in place of the stream's own teardown, which runs
// within it. A teardown cut short ends as one the server completed, so the read reports the close
// or the failure that led to it.
template <class Stream, class Handler>
void async_teardown(beast::role_type role, Bounded<Stream>& stream, Handler&& handler) {
  struct Race {
    explicit Race(const asio::any_io_executor& executor) : timer(executor, kClosingWait) {}
    asio::steady_timer timer;
    bool done = false;
    bool cut = false;
  };
  auto race = std::make_shared<Race>(stream.get_executor());
  race->timer.async_wait([race, &stream](error_code ec) {
    if (ec || race->done) return;  // the stream is only touched while its teardown runs
    race->cut = true;
    break_off(stream);
  });
  const auto executor = asio::get_associated_executor(handler, stream.get_executor());
  using ws::async_teardown;
  async_teardown(role, static_cast<Stream&>(stream),
                 asio::bind_executor(executor, [race, handler = std::forward<Handler>(handler)](
                                                   error_code ec) mutable {
                   race->done = true;
                   race->timer.cancel();
                   std::move(handler)(race->cut ? error_code() : ec);
                 }));
}

using Addresses = std::expected<std::vector<std::string>, std::string>;

// A time limit or cancellation for one call: when it fires first, the connection is broken
// off. Lives on the connection's strand.
struct Watchdog {
  std::shared_ptr<bool> fired;  // only with a limit: most calls have none
  std::optional<asio::steady_timer> timer;
  bool has_fired() const { return fired && *fired; }
  void cancel() {
    if (timer) timer->cancel();
  }
};

}  // namespace

struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
  explicit Impl(Strand s) : strand(std::move(s)) {}
  virtual ~Impl() = default;
  Strand strand;
  AsyncLock writing;
  std::string subprotocol;
  std::optional<ByteBudget> budget;  // of the incoming messages, when asked for

  virtual asio::awaitable<std::expected<void, WebSocketError>> open(WebSocketUrl url,
                                                                    WebSocketOptions options) = 0;
  virtual asio::awaitable<void> read_all(Sender<Incoming> out) = 0;
  enum class Frame { text, binary, ping, close };
  virtual asio::awaitable<std::expected<void, WebSocketError>> write(Frame frame,
                                                                     std::string payload,
                                                                     std::uint16_t code,
                                                                     SendOptions options) = 0;
  virtual void break_off_now() = 0;
};

namespace {

template <class Stream>
struct StreamImpl final : WebSocket::Impl {
  template <class... Args>
  explicit StreamImpl(Strand s, Args&&... args) : Impl(s), stream(s, std::forward<Args>(args)...) {}
  ws::stream<Bounded<Stream>> stream;
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  Watchdog arm(std::optional<std::chrono::milliseconds> limit) {
    Watchdog dog;
    if (!limit) return dog;
    dog.fired = std::make_shared<bool>(false);
    dog.timer.emplace(strand, *limit);
    dog.timer->async_wait([self = shared_from_this(), fired = dog.fired](error_code ec) {
      if (ec) return;
      *fired = true;
      static_cast<StreamImpl&>(*self).break_off_now();
    });
    return dog;
  }

  void break_off_now() override {
    broken = true;
    break_off(stream);
    if (budget) budget->close();  // a reader waiting for room ends too
    // The socket does not exist while the host is looked up: the wait for the answer ends.
    if (lookup) (void)lookup->try_send(std::unexpected(std::string("abandoned")));
  }

  // Set once the connection is broken off (on the strand): no step after it starts.
  bool broken = false;
  // While the host is looked up: where its answer arrives.
  std::optional<Sender<Addresses>> lookup;

  // The host's addresses, looked up on the blocking pool (or by the lookup of it that the
  // link's connects share). Breaking off ends the wait at once; the lookup itself runs on to
  // its end there and its answer is dropped.
  asio::awaitable<Addresses> look_up(std::string host, NameResolver resolver,
                                     std::shared_ptr<NameLookups> lookups) {
    if (!resolver) resolver = resolve_with_system;
    if (!lookups) lookups = std::make_shared<NameLookups>();
    auto [answer, waiting] = make_channel<Addresses>(2);
    lookup.emplace(answer);
    lookups->look_up(host, resolver, std::move(answer));
    auto addresses = co_await waiting.receive();
    lookup.reset();
    if (!addresses) co_return std::unexpected(std::string("abandoned"));
    co_return std::move(*addresses);
  }

  asio::awaitable<std::expected<void, WebSocketError>> open(WebSocketUrl url,
                                                            WebSocketOptions options) override {
    auto dog = arm(options.connect_timeout);
    auto cancelled = std::make_shared<bool>(false);
    CancellationToken::Registration registration;
    if (options.cancel)
      registration = options.cancel->on_cancel([self = shared_from_this(), cancelled] {
        asio::post(self->strand, [self, cancelled] {
          *cancelled = true;
          self->break_off_now();
        });
      });
    auto result = co_await handshake(url, options);
    dog.cancel();
    if (!result) {
      if (*cancelled)
        co_return std::unexpected(error(Kind::cancelled, "WebSocket connect cancelled"));
      if (dog.has_fired())
        co_return std::unexpected(
            error(Kind::timeout, "WebSocket connect to " + url.host_header + " timed out after " +
                                     std::to_string(options.connect_timeout->count()) + " ms"));
    }
    co_return result;
  }

  asio::awaitable<std::expected<void, WebSocketError>> handshake(const WebSocketUrl& url,
                                                                 const WebSocketOptions& options) {
    const std::string where = url.host_header;
    // Each step starts only while nothing broke the connection off: a limit or a cancellation
    // that fired before the socket existed would not reach a socket opened after it.
    const auto broken_off = [] {
      return std::unexpected(error(Kind::closed, "the connect was broken off"));
    };
    if (broken) co_return broken_off();
    auto addresses = co_await look_up(url.host, options.resolver, options.lookups);
    if (broken) co_return broken_off();
    if (!addresses)
      co_return std::unexpected(
          error(Kind::connect, "cannot resolve " + url.host + ": " + addresses.error()));
    std::vector<tcp::endpoint> endpoints;
    for (const auto& text : *addresses) {
      error_code bad;
      const auto address = asio::ip::make_address(text, bad);
      if (!bad) endpoints.emplace_back(address, url.port);
    }
    if (endpoints.empty())
      co_return std::unexpected(
          error(Kind::connect, "cannot resolve " + url.host + ": no usable address"));
    auto [connect_error, endpoint] =
        co_await beast::get_lowest_layer(stream).async_connect(endpoints, kTuple);
    if (connect_error)
      co_return std::unexpected(
          error(Kind::connect, "cannot connect to " + where + ": " + connect_error.message()));
    if (broken) co_return broken_off();
    beast::get_lowest_layer(stream).socket().set_option(tcp::no_delay(true));
    // Asio opens its sockets without close-on-exec; a program started later must never hold
    // this link (the children the project starts close every inherited descriptor too).
    ::fcntl(beast::get_lowest_layer(stream).socket().native_handle(), F_SETFD, FD_CLOEXEC);

    if constexpr (kTls) {
      auto* ssl = stream.next_layer().native_handle();
      if (!SSL_set_tlsext_host_name(ssl, url.host.c_str()) || !SSL_set1_host(ssl, url.host.c_str()))
        co_return std::unexpected(error(Kind::tls, "cannot set the TLS host name " + url.host));
      auto [tls_error] =
          co_await stream.next_layer().async_handshake(asio::ssl::stream_base::client, kTuple);
      if (tls_error)
        co_return std::unexpected(
            error(Kind::tls, "TLS with " + where + " failed: " + tls_error.message()));
      if (broken) co_return broken_off();
    }

    std::string offered;
    for (const auto& protocol : options.subprotocols)
      offered += (offered.empty() ? "" : ", ") + protocol;
    stream.set_option(
        ws::stream_base::decorator([offered, headers = options.headers](ws::request_type& request) {
          if (!offered.empty()) request.set(beast::http::field::sec_websocket_protocol, offered);
          for (const auto& [name, value] : headers) request.set(name, value);
        }));
    stream.set_option(
        ws::stream_base::timeout{ws::stream_base::none(), ws::stream_base::none(), false});
    stream.read_message_max(options.max_message_bytes);
    if (options.max_held_bytes) budget.emplace(*options.max_held_bytes);
    stream.auto_fragment(false);
    // Frames are masked through this buffer: a small one means a system call per 4 KiB.
    stream.write_buffer_bytes(64 * 1024);

    ws::response_type response;
    auto [upgrade_error] = co_await stream.async_handshake(response, where, url.target, kTuple);
    if (upgrade_error) {
      if (is_tls_error(upgrade_error))
        co_return std::unexpected(
            error(Kind::tls, "TLS with " + where + " failed: " + upgrade_error.message()));
      std::string message = "WebSocket upgrade at " + where + url.target + " refused";
      if (response.result_int() != 0)
        message += ": HTTP " + std::to_string(response.result_int());
      else
        message += ": " + upgrade_error.message();
      co_return std::unexpected(error(Kind::handshake, std::move(message)));
    }
    const auto selected = response[beast::http::field::sec_websocket_protocol];
    if (!selected.empty()) {
      bool offered_it = false;
      for (const auto& protocol : options.subprotocols) offered_it |= protocol == selected;
      if (!offered_it) {
        break_off_now();
        co_return std::unexpected(error(
            Kind::handshake,
            "the server selected a sub-protocol that was not offered: " + std::string(selected)));
      }
      subprotocol = std::string(selected);
    }
    co_return std::expected<void, WebSocketError>();
  }

  using Incoming = WebSocket::Incoming;
  asio::awaitable<void> read_all(Sender<Incoming> out) override {
    auto self = shared_from_this();  // the reader keeps the connection alive
    stream.control_callback([out](ws::frame_type kind, beast::string_view payload) {
      if (kind == ws::frame_type::close) return;  // reported when the read ends
      out.try_send(WebSocketMessage{kind == ws::frame_type::ping ? WebSocketMessage::Kind::ping
                                                                 : WebSocketMessage::Kind::pong,
                                    std::string(payload)});
    });
    // A message is read straight into the string that carries it out, in large reads (a
    // whole-message read grows its buffer by small steps, one read each).
    std::string data;
    while (true) {
      const auto had = data.size();
      // The first read of a message mostly hands over what came in with its header, so it gets
      // little room, and a small message stays small.
      const auto room = had == 0 ? kFirstReadChunk : kReadChunk;
      // Room for the next read; only what the read wrote is kept.
      data.resize(had + room);
      auto [read_error, size] =
          co_await stream.async_read_some(asio::buffer(data.data() + had, room), kTuple);
      data.resize(had + size);
      if (!read_error && !stream.is_message_done()) continue;
      if (read_error) {
        // (Named values only: g++ 12 mishandles class prvalues passed to a coroutine.)
        Incoming end = std::unexpected(error(Kind::closed, "the WebSocket connection is closed"));
        if (read_error == ws::error::closed) {
          const auto& reason = stream.reason();
          Incoming close =
              WebSocketMessage{WebSocketMessage::Kind::close, std::string(reason.reason.c_str()),
                               static_cast<std::uint16_t>(reason.code)};
          co_await out.send(std::move(close));
        } else if (read_error == ws::error::message_too_big) {
          end = std::unexpected(
              error(Kind::message_too_big, "an incoming WebSocket message exceeded the limit of " +
                                               std::to_string(stream.read_message_max()) +
                                               " bytes; the connection was closed"));
          break_off_now();
        } else if (read_error == asio::error::operation_aborted ||
                   read_error == asio::error::bad_descriptor) {
          end = std::unexpected(error(Kind::closed, "the WebSocket connection was dropped"));
        } else {
          end = std::unexpected(
              error(Kind::io, "the WebSocket connection failed: " + read_error.message()));
        }
        co_await out.send(std::move(end));
        co_return;
      }
      ByteShare held;
      if (budget) {
        // Nothing more is read until the message fits beside those not yet dropped.
        auto share = co_await budget->take(data.size());
        if (!share) {
          Incoming end =
              std::unexpected(error(Kind::closed, "the WebSocket connection was dropped"));
          co_await out.send(std::move(end));
          co_return;
        }
        held = std::move(*share);
      }
      Incoming message = WebSocketMessage{
          stream.got_text() ? WebSocketMessage::Kind::text : WebSocketMessage::Kind::binary,
          std::move(data), 0, std::move(held)};
      data = std::string();
      if (!co_await out.send(std::move(message))) co_return;  // nobody listens any more
    }
  }

  asio::awaitable<std::expected<void, WebSocketError>> write(Frame frame, std::string payload,
                                                             std::uint16_t code,
                                                             SendOptions options) override {
    auto self = shared_from_this();
    const Cleanse cleanse{payload, options.secret};
    const auto timeout = options.timeout;
    auto dog = arm(timeout);
    error_code ec;
    switch (frame) {
      case Frame::text:
      case Frame::binary: {
        stream.text(frame == Frame::text);
        auto [e, n] = co_await stream.async_write(asio::buffer(payload), kTuple);
        ec = e;
        break;
      }
      case Frame::ping: {
        auto [e] = co_await stream.async_ping(ws::ping_data(payload.c_str()), kTuple);
        ec = e;
        break;
      }
      case Frame::close: {
        ws::close_reason reason(static_cast<ws::close_code>(code), payload.c_str());
        auto [e] = co_await stream.async_close(reason, kTuple);
        ec = e;
        break;
      }
    }
    dog.cancel();
    if (!ec) co_return std::expected<void, WebSocketError>();
    if (dog.has_fired())
      co_return std::unexpected(error(Kind::timeout, "WebSocket write timed out after " +
                                                         std::to_string(timeout->count()) +
                                                         " ms; the connection was broken off"));
    if (ec == ws::error::closed || ec == asio::error::bad_descriptor ||
        ec == asio::error::operation_aborted)
      co_return std::unexpected(error(Kind::closed, "the WebSocket connection is closed"));
    co_return std::unexpected(error(Kind::io, "WebSocket write failed: " + ec.message()));
  }
};

}  // namespace

std::expected<std::vector<std::string>, std::string> resolve_with_system(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int failed = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (failed != 0) return std::unexpected(std::string(::gai_strerror(failed)));
  std::vector<std::string> out;
  for (const auto* entry = found; entry != nullptr; entry = entry->ai_next) {
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST) == 0)
      out.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return out;
}

// Not a coroutine itself: g++ 12 destroys a class prvalue passed straight to a coroutine twice
// (WebSocketOptions{...} at a call site), so the arguments reach the coroutine as xvalues.
asio::awaitable<std::expected<WebSocket, WebSocketError>> WebSocket::connect(
    std::string url, WebSocketOptions options) {
  return open_connection(std::move(url), std::move(options));
}

asio::awaitable<std::expected<WebSocket, WebSocketError>> WebSocket::open_connection(
    std::string url, WebSocketOptions options) {
  auto parsed = parse_websocket_url(url);
  if (!parsed) co_return std::unexpected(error(Kind::refused_url, parsed.error()));
  if (options.cancel && options.cancel->is_cancelled())
    co_return std::unexpected(error(Kind::cancelled, "WebSocket connect cancelled"));
  Strand strand = asio::make_strand(co_await asio::this_coro::executor);
  std::shared_ptr<Impl> impl;
  if (parsed->tls)
    impl = std::make_shared<StreamImpl<beast::ssl_stream<beast::tcp_stream>>>(
        strand, detail::tls_context());
  else
    impl = std::make_shared<StreamImpl<beast::tcp_stream>>(strand);
  auto opened = co_await asio::co_spawn(strand, impl->open(std::move(*parsed), std::move(options)),
                                        asio::use_awaitable);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  auto [out, in] = make_channel<Incoming>(kIncomingQueue);
  asio::co_spawn(strand, impl->read_all(std::move(out)), asio::detached);
  co_return WebSocket(std::move(impl), std::move(in));
}

WebSocket::WebSocket(std::shared_ptr<Impl> impl, Receiver<Incoming> incoming)
    : impl_(std::move(impl)), incoming_(std::move(incoming)) {}
WebSocket::WebSocket(WebSocket&&) noexcept = default;
WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    drop();
    impl_ = std::move(other.impl_);
    incoming_ = std::move(other.incoming_);
    ended_ = other.ended_;
  }
  return *this;
}

WebSocket::~WebSocket() {
  drop();
}

void WebSocket::drop() {
  if (!impl_) return;
  asio::post(impl_->strand, [impl = impl_] { impl->break_off_now(); });
}

const std::string& WebSocket::subprotocol() const {
  return impl_->subprotocol;
}

asio::awaitable<std::expected<WebSocketMessage, WebSocketError>> WebSocket::receive() {
  if (!ended_) {
    auto next = co_await incoming_->receive();
    if (next) {
      if (!next->has_value()) ended_ = true;
      co_return std::move(*next);
    }
    ended_ = true;
  }
  co_return std::unexpected(error(Kind::closed, "the WebSocket connection is closed"));
}

namespace {

asio::awaitable<std::expected<void, WebSocketError>> queued_write(
    std::shared_ptr<WebSocket::Impl> impl, WebSocket::Impl::Frame frame, std::string payload,
    std::uint16_t code, SendOptions options) {
  const Cleanse cleanse{payload, options.secret};  // what a move leaves behind, or all of it
  auto turn = co_await impl->writing.lock();
  co_return co_await asio::co_spawn(
      impl->strand, impl->write(frame, std::move(payload), code, options), asio::use_awaitable);
}

}  // namespace

asio::awaitable<std::expected<void, WebSocketError>> WebSocket::send_text(std::string text,
                                                                          SendOptions options) {
  return queued_write(impl_, Impl::Frame::text, std::move(text), 0, options);
}

asio::awaitable<std::expected<void, WebSocketError>> WebSocket::send_binary(std::string bytes,
                                                                            SendOptions options) {
  return queued_write(impl_, Impl::Frame::binary, std::move(bytes), 0, options);
}

asio::awaitable<std::expected<void, WebSocketError>> WebSocket::ping(std::string payload,
                                                                     SendOptions options) {
  if (payload.size() > 125) payload.resize(125);  // a control frame carries at most 125 bytes
  return queued_write(impl_, Impl::Frame::ping, std::move(payload), 0, options);
}

asio::awaitable<std::expected<void, WebSocketError>> WebSocket::close(std::uint16_t code,
                                                                      std::string reason,
                                                                      SendOptions options) {
  if (reason.size() > 123) reason.resize(123);  // with the code, 125 bytes at most
  return queued_write(impl_, Impl::Frame::close, std::move(reason), code, options);
}

}  // namespace tarno::runtime
