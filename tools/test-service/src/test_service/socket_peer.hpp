#pragma once

// One WebSocket connection of the service (SocketPeer::Impl) and what the service's sockets
// share (Sockets::Impl); for sockets.cpp and the two sides of a connection only, as they hold
// Beast's headers.
//
// A connection is in one phase at a time, and only goes forward: open, then refused (its close
// frame on the way, what the client sends dropped, the connection cut once the grace to answer
// has passed), then ended; open, then closing (the client's close frame read and answered, or a
// frame of the client's that fails the connection answered with the service's own close, the
// connection cut a moment later unless the client ends it first), then ended; or from open to
// ended. A test may hold it besides: no longer read, or neither read nor written (`Hold`).
//
// It reads a message at a time, a chunk at a time, while there is room (`room_to_read`): a
// tunnel while fewer than kMostWaiting frames wait to be taken (`TunnelFrames`), a chat socket
// while fewer than kMostWaiting replies and frames wait to be sent (`outgoing`); a refused
// connection, or one whose writer has ended, always, so that what comes is dropped or the end
// is heard. It writes what `outgoing` holds, in order; a chat reply a frame at a time, as
// chat_replies.hpp paces it.

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "test_service/sockets.hpp"

namespace tarno::test_service {

class ChatReplies;
class ChatReply;
struct KeptReply;

inline const auto kAwaitTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// How long a refused client has to answer the close frame before its connection is cut.
inline constexpr std::chrono::milliseconds kRefusalGrace{2000};
// How long a client whose close frame was answered has to end the connection before it is cut.
inline constexpr std::chrono::milliseconds kClosingGrace{1000};

// A close frame's reason: at most 123 bytes, printable ASCII only (it may quote the client).
std::string close_reason_text(std::string_view text);

// A connection's TCP stream, which tells when Beast begins to tear the connection down: after the
// client's close frame, and after a frame of the client's that fails the connection (a malformed
// close, an unmasked frame, text that is not UTF-8...). Beast then waits for the client to end
// the connection, and only its read's end would say so, for as long as the client holds on.
class PeerTcp : public boost::beast::tcp_stream {
 public:
  using boost::beast::tcp_stream::basic_stream;
  std::function<void()> tearing_down;  // set once, before the connection is served
};

// Beast's teardown of a PeerTcp (found by argument-dependent lookup): told, then as a tcp_stream's.
template <class Handler>
void async_teardown(boost::beast::role_type role, PeerTcp& tcp, Handler&& handler) {
  if (tcp.tearing_down) tcp.tearing_down();
  async_teardown(role, static_cast<boost::beast::tcp_stream&>(tcp), std::forward<Handler>(handler));
}

struct Sockets::Impl {
  ChatHooks hooks;  // set once, at construction
  mutable std::mutex mutex;
  std::condition_variable accepted;
  std::condition_variable let_go;  // a connection left `all`
  std::vector<std::shared_ptr<SocketPeer>> all;
  std::deque<std::shared_ptr<SocketPeer>> unclaimed;
  std::chrono::milliseconds refusal_grace{kRefusalGrace};
  std::set<std::string> admitted;
  std::map<std::string, std::deque<std::vector<std::string>>> replies;
  std::chrono::milliseconds token_delay{0};
  std::function<void(std::shared_ptr<SocketPeer>)> take_tunnel;
  std::function<bool(std::string_view)> runner_online;

  bool admitted_token(const std::string& token) {
    std::lock_guard lock(mutex);
    return admitted.contains(token);
  }
};

// A wake-up that one coroutine waits for and any code on the service's thread gives: a timer that
// never expires, cancelled to wake the waiter.
class Signal {
 public:
  explicit Signal(const boost::asio::any_io_executor& executor) : timer_(executor) {}
  boost::asio::awaitable<void> wait() {
    timer_.expires_at(boost::asio::steady_timer::time_point::max());
    co_await timer_.async_wait(kAwaitTuple);
  }
  void notify() { timer_.cancel(); }

 private:
  boost::asio::steady_timer timer_;
};

// A Station tunnel's frames, each held until the test or the Station session that took the tunnel
// takes it (SocketPeer::next_frame). Guarded by the connection's mutex, as its phase is: a frame
// that completes once a refusal has begun is dropped, never kept.
struct TunnelFrames {
  std::deque<std::string> waiting;
  // While kMostWaiting wait, the next is not read: the Station waits, as TCP makes it.
  bool room() const { return waiting.size() < kMostWaiting; }
};

struct SocketPeer::Impl : std::enable_shared_from_this<SocketPeer::Impl> {
  // Where the connection is in its life (see above).
  enum class Phase { open, refused, closing, ended };
  // What a test has made of the connection: from then on the service reads nothing more (past a
  // message already coming in), or neither reads nor writes. The connection stays open.
  enum class Hold { none, not_reading, stalled };

  // What the service sends, in the order asked.
  struct Action {
    // reply: a chat reply's frames, made one at a time as they go, `duration` apart.
    enum Kind { text, binary, close, drop, pause, stall, reply } kind;
    std::string data = {};
    std::uint16_t code = 0;
    std::chrono::milliseconds duration{0};
    std::shared_ptr<KeptReply> record = nullptr;  // the kept reply its frames belong to
    std::shared_ptr<ChatReply> frames = nullptr;
  };

  Impl(boost::asio::ip::tcp::socket socket, Sockets::Impl& owner);
  ~Impl();

  boost::beast::websocket::stream<PeerTcp> stream;
  Signal wake;                        // the writer waits on it for something to send
  Signal room;                        // the reader waits on it for room to read another message
  boost::asio::steady_timer pausing;  // a pause the writer makes
  boost::asio::steady_timer cut;      // a refused or closing connection's end, past its grace
  Sockets::Impl& owner;
  std::string path;
  std::vector<std::string> offered;
  std::unique_ptr<ChatReplies> chat;  // a chat socket's side; a tunnel has none

  // Shared with the tests' threads.
  mutable std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::open;
  TunnelFrames frames;  // tunnels only
  std::size_t received_count = 0;
  std::optional<std::uint16_t> close_code;
  std::size_t sent_bytes = 0;

  // The service's thread only.
  std::deque<Action> outgoing;
  Hold hold = Hold::none;
  bool writer_ended = false;

  static Impl& of(SocketPeer& peer) { return *peer.impl_; }

  Phase phase_now() const {
    std::lock_guard lock(mutex);
    return phase;
  }
  // The chat socket's conversation; empty for a tunnel.
  const std::string& conversation() const;

  // Queues `action` from any thread.
  void push(Action action);
  // A test's hold; a stronger one is never weakened.
  void hold_at_least(Hold least) { hold = std::max(hold, least); }

  boost::asio::awaitable<void> read_all();
  boost::asio::awaitable<void> write_all();
  // Refuses the connection (see SocketPeer::refuse); false when it was no longer open.
  bool refuse(std::string reason, std::uint16_t code, std::chrono::milliseconds grace);

 private:
  bool room_to_read();
  // A whole message the client sent: counted, and a tunnel's frame kept to be taken; false when
  // the connection was refused, the message then dropped.
  bool arrived(std::string& text);
  boost::asio::awaitable<void> write_until_ended();
  // False when the connection broke: it is closed, so that reading ends too.
  boost::asio::awaitable<bool> write_frame(const std::string& data, bool text);
  // The client's close frame has come, or a frame of its failed the connection: no more of its
  // frames, and the connection cut past kClosingGrace (Beast answers with a close frame, then
  // waits for the client to end the connection).
  void closing();
  void end();
};

}  // namespace tarno::test_service
