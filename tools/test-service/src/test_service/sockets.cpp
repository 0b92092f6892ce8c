#include "test_service/sockets.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
#include <regex>
#include <tuple>
#include <utility>

#include "test_service/chat_history.hpp"
#include "test_service/chat_model.hpp"
#include "test_service/generated.hpp"
#include "test_service/sockets_upgrade.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
const auto kTuple = asio::as_tuple(asio::use_awaitable);
// What one read of a message takes at most.
constexpr std::size_t kReadChunk = 64 * 1024;
// How long a refused client has to answer the close frame before its connection is cut.
constexpr auto kRefusalGrace = std::chrono::seconds(2);

// A close frame's reason: at most 123 bytes, printable ASCII only (it may quote the client).
std::string close_reason_text(std::string_view text) {
  std::string out(text.substr(0, 123));
  for (auto& c : out)
    if (c < 0x20 || c > 0x7e) c = '?';
  return out;
}

std::vector<std::string> split_protocols(std::string_view header) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= header.size()) {
    auto end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    auto item = header.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

}  // namespace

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

struct SocketPeer::Impl : std::enable_shared_from_this<SocketPeer::Impl> {
  // A reply being streamed on a socket that keeps its exchanges.
  struct Reply {
    std::string after;  // the id of the user's message it answers
    StreamedReply streamed;
    bool kept = false;
  };

  struct Action {
    // reply: a chat reply's frames, made one at a time as they go, `duration` apart.
    enum Kind { text, binary, close, drop, pause, stall, reply } kind;
    std::string data = {};
    std::uint16_t code = 0;
    std::chrono::milliseconds duration{0};
    std::shared_ptr<Reply> record = nullptr;  // the kept reply its frames belong to
    std::shared_ptr<ChatReply> frames = nullptr;
  };

  Impl(tcp::socket socket, Sockets::Impl& owner)
      : stream(std::move(socket)),
        wake(stream.get_executor()),
        room(stream.get_executor()),
        pausing(stream.get_executor()),
        closing(stream.get_executor()),
        owner(owner) {}

  ws::stream<beast::tcp_stream> stream;
  asio::steady_timer wake;  // write_all waits on it for something to send
  asio::steady_timer room;  // read_all waits on it for room to read another message
  asio::steady_timer pausing;
  asio::steady_timer closing;
  Sockets::Impl& owner;
  std::string path;
  std::string conversation;  // chat sockets only
  std::string token;         // chat sockets only: the session's
  bool keeps = false;        // chat sockets only: its exchanges go into the history
  std::vector<std::string> offered;

  // Shared with the test's thread.
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> received;  // tunnels only: the frames not taken yet
  std::size_t received_count = 0;
  bool ended = false;
  bool refused = false;  // what the client sent and sends from now on is dropped
  std::optional<std::uint16_t> close_code;
  std::size_t sent_bytes = 0;

  // The service's thread only.
  std::deque<Action> outgoing;
  bool stalled = false;
  bool not_reading = false;
  bool finished = false;                        // read_all has ended
  bool writer_ended = false;                    // write_all has ended
  std::optional<bool> runner_told;              // the runner status this chat socket was last sent
  std::vector<std::shared_ptr<Reply>> replies;  // not kept yet

  // Sends "runner_status" when the runner's state differs from what this socket was told.
  void tell_runner_status() {
    std::function<bool(std::string_view)> online;
    {
      std::lock_guard lock(owner.mutex);
      online = owner.runner_online;
    }
    if (!online || conversation.empty() || finished) return;
    const bool now = online(token);
    if (runner_told == now) return;
    runner_told = now;
    outgoing.push_back({Action::text, std::string(R"({"type":"runner_status","online":)") +
                                          (now ? "true" : "false") + "}"});
    wake.cancel();
  }

  void push(Action action) {
    asio::post(stream.get_executor(), [self = shared_from_this(), action = std::move(action)] {
      self->outgoing.push_back(action);
      self->wake.cancel();
    });
  }

  bool change_conversation(const std::function<void(Conversation&)>& change) {
    return owner.hooks.change && owner.hooks.change(conversation, change);
  }

  // Keeps the user's message: the reply to come, or the "error" frame that refuses the message.
  std::expected<std::shared_ptr<Reply>, std::string> keep_message(const std::string& frame) {
    auto text = read_user_message(frame);
    if (!text) return std::unexpected(text.error());
    auto message = user_message(std::move(*text));
    auto reply = std::make_shared<Reply>();
    reply->after = message.id;
    if (!change_conversation([&](Conversation& c) { c.messages.push_back(message); }))
      return std::unexpected(
          error_frame("unavailable", "the local service could not keep the message"));
    replies.push_back(reply);
    return reply;
  }

  // Follows a frame of a reply before it goes out, so that whoever reads the frame finds the
  // history holding it; the frame to send, none for nothing. What the service could not keep is
  // not claimed: a title it could not save is not sent, and a reply it could not save ends with
  // the error of a failed reply instead of "done", keeping what was streamed if that still fits.
  std::optional<std::string> heard(Reply& reply, std::string frame) {
    if (reply.kept) return frame;
    if (auto title = follow(reply.streamed, frame)) {
      if (!change_conversation([&](Conversation& c) { c.view.title = *title; }))
        return std::nullopt;
    }
    if (!reply.streamed.ended || keep_reply(reply) || reply.streamed.error) return frame;
    auto failed = error_frame("unavailable", "the local service could not keep the reply");
    reply.streamed.ended = false;
    follow(reply.streamed, failed);
    keep_reply(reply);
    return failed;
  }

  // False when the reply could not be saved. The first reply that completes in an untitled
  // conversation names it, and every chat of the conversation hears the title once it is kept.
  bool keep_reply(Reply& reply) {
    reply.kept = true;
    std::erase_if(replies, [&](const auto& r) { return r.get() == &reply; });
    auto message = reply_message(reply.streamed);
    if (!message) return true;
    const bool completed = reply.streamed.ended && !reply.streamed.error;
    std::optional<std::string> title;
    if (!change_conversation([&](Conversation& c) {
          add_after(c, reply.after, std::move(*message));
          if (completed) title = name_untitled(c, reply.after);
        }))
      return false;
    if (title)
      tell_conversation(nlohmann::json{{"type", "title_updated"}, {"title", *title}}.dump());
    return true;
  }

  void tell_conversation(const std::string& frame) {
    std::lock_guard lock(owner.mutex);
    for (const auto& peer : owner.all)
      if (peer->impl_->conversation == conversation) peer->impl_->push({Action::text, frame});
  }

  // The connection ended: each reply keeps what was streamed of it, as cut off.
  void end_replies() {
    for (const auto& reply : std::vector(replies)) keep_reply(*reply);
  }

  void reply_to(const std::string& text) {
    std::shared_ptr<Reply> record;  // none when the socket keeps nothing
    if (keeps) {
      auto message = keep_message(text);
      if (!message) {
        outgoing.push_back({Action::text, message.error()});
        wake.cancel();
        return;
      }
      record = *message;
    }
    std::vector<std::string> frames;
    std::chrono::milliseconds delay;
    bool scripted = false;
    {
      std::lock_guard lock(owner.mutex);
      delay = owner.token_delay;
      auto& queued = owner.replies[conversation];
      if (!queued.empty()) {
        frames = std::move(queued.front());
        queued.pop_front();
        scripted = true;
      }
    }
    // Unique within the conversation whichever socket asks, and across restarts.
    auto reply = std::make_shared<ChatReply>(scripted ? ChatReply(std::move(frames))
                                                      : chat_reply(text, "req-" + random_uuid()));
    outgoing.push_back(
        {.kind = Action::reply, .duration = delay, .record = record, .frames = std::move(reply)});
    wake.cancel();
  }

  // Whether another message may be read: past kMostWaiting, what waits goes first. A refused
  // connection, or one whose writing has ended, is read on: what it sends is dropped, or its
  // end is heard.
  bool room_to_read() {
    if (writer_ended) return true;
    {
      std::lock_guard lock(mutex);
      if (refused) return true;
      if (conversation.empty()) return received.size() < kMostWaiting;
    }
    return outgoing.size() < kMostWaiting;
  }

  // The next frame of the reply at the front of `outgoing` (which it leaves there until the
  // reply has no more), after its pause; none once the reply is over or the connection refused.
  asio::awaitable<std::optional<std::string>> next_reply_frame() {
    const auto frames = outgoing.front().frames;
    const auto delay = outgoing.front().duration;
    bool stopped = false;
    {
      std::lock_guard lock(mutex);
      stopped = refused;
    }
    auto frame = stopped ? std::nullopt : frames->next();
    if (!frame) {
      const bool drop = frames->drop;
      outgoing.pop_front();
      room.cancel();
      if (drop) outgoing.push_front({Action::drop});
      co_return std::nullopt;
    }
    if (frames->made() > 1 && delay.count() > 0) {
      pausing.expires_after(delay);
      co_await pausing.async_wait(kTuple);
    }
    co_return frame;
  }

  asio::awaitable<void> write_all() {
    auto self = shared_from_this();
    co_await write_until_ended();
    writer_ended = true;
    room.cancel();
  }

  asio::awaitable<void> write_until_ended() {
    while (!finished && !stalled) {
      if (outgoing.empty()) {
        wake.expires_at(asio::steady_timer::time_point::max());
        co_await wake.async_wait(kTuple);
        continue;
      }
      if (outgoing.front().kind == Action::reply) {
        const auto record = outgoing.front().record;
        auto frame = co_await next_reply_frame();
        if (!frame) continue;
        if (record) frame = heard(*record, std::move(*frame));
        if (frame && !co_await write_frame(*frame, true)) co_return;
        continue;
      }
      auto action = std::move(outgoing.front());
      outgoing.pop_front();
      room.cancel();
      switch (action.kind) {
        case Action::text:
        case Action::binary:
          if (!co_await write_frame(action.data, action.kind == Action::text)) co_return;
          break;
        case Action::close: {
          ws::close_reason reason(static_cast<ws::close_code>(action.code), action.data.c_str());
          auto [ec] = co_await stream.async_close(reason, kTuple);
          if (ec) co_return;
          break;
        }
        case Action::drop:
          end_replies();
          beast::get_lowest_layer(stream).close();
          co_return;
        case Action::pause: {
          pausing.expires_after(action.duration);
          co_await pausing.async_wait(kTuple);
          break;
        }
        case Action::stall:
          stalled = true;
          co_return;
        case Action::reply:
          break;
      }
    }
  }

  // False when the connection broke: it is closed, so that reading ends too.
  asio::awaitable<bool> write_frame(const std::string& data, bool text) {
    stream.text(text);
    auto [ec, n] = co_await stream.async_write(asio::buffer(data), kTuple);
    if (ec) {
      beast::get_lowest_layer(stream).close();
      co_return false;
    }
    std::lock_guard lock(mutex);
    sent_bytes += n;
    co_return true;
  }

  bool is_refused() const {
    std::lock_guard lock(mutex);
    return refused;
  }

  asio::awaitable<void> read_all() {
    auto self = shared_from_this();
    const bool chat = !conversation.empty();
    // Never more than a message's bound and one read, whatever the client sends.
    beast::flat_buffer buffer((chat ? kMostFrameBytes : kMostTunnelFrameBytes) + kReadChunk);
    std::size_t message_bytes = 0;  // of the message coming in, kept or dropped
    bool too_large = false;         // the chat message coming in: dropped as it arrives
    while (true) {
      while (message_bytes == 0 && !room_to_read()) {
        room.expires_at(asio::steady_timer::time_point::max());
        co_await room.async_wait(kTuple);
      }
      // A message is read a chunk at a time, so that one over the limit is never held whole.
      auto [ec, got] = co_await stream.async_read_some(buffer, kReadChunk, kTuple);
      if (ec) {
        if (ec == ws::error::closed) {
          std::lock_guard lock(mutex);
          close_code = static_cast<std::uint16_t>(stream.reason().code);
        }
        break;
      }
      message_bytes += got;
      if (!chat && message_bytes > kMostTunnelFrameBytes) {
        // A tunnel's frame over the bound ends its connection there.
        beast::get_lowest_layer(stream).close();
        break;
      }
      too_large = too_large || (chat && message_bytes > kMostFrameBytes);
      if (too_large || is_refused()) buffer.clear();
      if (!stream.is_message_done()) continue;
      message_bytes = 0;
      std::string text = beast::buffers_to_string(buffer.data());
      buffer.clear();
      bool dropped = false;
      {
        // Checked with the frame's keeping, so that none is kept once a refusal has begun.
        std::lock_guard lock(mutex);
        ++received_count;
        dropped = refused;
        // Held for the test or the Station session that takes it.
        if (!chat && !dropped) received.push_back(std::exchange(text, {}));
      }
      changed.notify_all();
      if (stalled || not_reading) co_return;  // the connection stays open, unread
      if (!chat || dropped) continue;
      if (std::exchange(too_large, false)) {
        outgoing.push_back({Action::text, too_large_frame()});
        wake.cancel();
      } else {
        reply_to(text);
      }
    }
    finished = true;
    end_replies();
    wake.cancel();
    pausing.cancel();
    closing.cancel();
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    changed.notify_all();
    // Closed: nothing holds it any more but a test that still has to take it.
    {
      std::lock_guard lock(owner.mutex);
      std::erase_if(owner.all, [this](const auto& peer) { return peer->impl_.get() == this; });
    }
    owner.let_go.notify_all();
  }

  // Refuses the connection (see SocketPeer::refuse); false when it was refused already.
  bool refuse(std::string reason, std::uint16_t code, std::chrono::milliseconds grace) {
    {
      std::lock_guard lock(mutex);
      if (refused) return false;
      refused = true;
      received.clear();
    }
    changed.notify_all();
    asio::post(stream.get_executor(),
               [self = shared_from_this(), reason = std::move(reason), code, grace]() mutable {
                 if (self->finished) return;  // the connection has ended already
                 self->outgoing.push_back({Action::close, std::move(reason), code});
                 self->wake.cancel();
                 self->room.cancel();  // read on, dropping what comes
                 // Whatever the client does (or the close waits behind), the connection ends.
                 self->closing.expires_after(grace);
                 self->closing.async_wait([self](beast::error_code ec) {
                   if (!ec) beast::get_lowest_layer(self->stream).close();
                 });
               });
    return true;
  }
};

std::string SocketPeer::path() const {
  return impl_->path;
}

std::vector<std::string> SocketPeer::offered_subprotocols() const {
  return impl_->offered;
}

std::optional<std::string> SocketPeer::next_frame(std::chrono::milliseconds wait) {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(
      lock, wait, [&] { return !impl_->received.empty() || impl_->ended || impl_->refused; });
  if (impl_->received.empty()) return std::nullopt;
  auto frame = std::move(impl_->received.front());
  impl_->received.pop_front();
  lock.unlock();
  // Room for the next frame, which may be waiting to be read.
  asio::post(impl_->stream.get_executor(), [impl = impl_] { impl->room.cancel(); });
  return frame;
}

std::size_t SocketPeer::frames_received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received_count;
}

bool SocketPeer::wait_ended(std::chrono::milliseconds wait) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, wait, [&] { return impl_->ended; });
}

bool SocketPeer::refused() const {
  return impl_->is_refused();
}

std::size_t SocketPeer::sent_bytes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sent_bytes;
}

std::optional<std::uint16_t> SocketPeer::client_close_code() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->close_code;
}

void SocketPeer::send(std::string text) {
  impl_->push({Impl::Action::text, std::move(text)});
}
void SocketPeer::send_binary(std::string bytes) {
  impl_->push({Impl::Action::binary, std::move(bytes)});
}
void SocketPeer::send_oversized(std::size_t bytes) {
  impl_->push({Impl::Action::text, std::string(bytes, 'x')});
}
void SocketPeer::send_malformed() {
  impl_->push({Impl::Action::text, "{\"protocol\":2,"});
}
void SocketPeer::pause(std::chrono::milliseconds duration) {
  impl_->push({Impl::Action::pause, {}, 0, duration});
}
void SocketPeer::close(std::uint16_t code, std::string reason) {
  impl_->push({Impl::Action::close, std::move(reason), code});
}
void SocketPeer::refuse(std::string_view reason, std::uint16_t code) {
  std::chrono::milliseconds grace;
  {
    std::lock_guard lock(impl_->owner.mutex);
    grace = impl_->owner.refusal_grace;
  }
  impl_->refuse(close_reason_text(reason), code, grace);
}
void SocketPeer::drop() {
  impl_->push({Impl::Action::drop});
}
void SocketPeer::stall() {
  impl_->push({Impl::Action::stall});
  asio::post(impl_->stream.get_executor(), [impl = impl_] { impl->stalled = true; });
}

void SocketPeer::stop_reading() {
  asio::post(impl_->stream.get_executor(), [impl = impl_] {
    impl->not_reading = true;
    // A fixed receive buffer: the kernel's own tuning would otherwise let it grow to tens of
    // MiB, and the client's sends would not wait.
    boost::system::error_code ignored;
    beast::get_lowest_layer(impl->stream)
        .socket()
        .set_option(asio::socket_base::receive_buffer_size(256 * 1024), ignored);
  });
}

Sockets::Sockets(ChatHooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->hooks = std::move(hooks);
}

Sockets::~Sockets() = default;

std::shared_ptr<SocketPeer> Sockets::accept_next(std::chrono::milliseconds wait) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->accepted.wait_for(lock, wait, [&] { return !impl_->unclaimed.empty(); }))
    return nullptr;
  auto peer = impl_->unclaimed.front();
  impl_->unclaimed.pop_front();
  return peer;
}

std::vector<std::shared_ptr<SocketPeer>> Sockets::peers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->all;
}

void Sockets::stop(std::chrono::milliseconds grace) {
  for (const auto& peer : peers())
    peer->impl_->refuse(close_reason_text("the service is stopping"), kGoingAway, grace);
  // The cut comes after `grace`; its end is heard a moment later.
  std::unique_lock lock(impl_->mutex);
  impl_->let_go.wait_for(lock, grace + std::chrono::milliseconds(500),
                         [&] { return impl_->all.empty(); });
}

void Sockets::set_refusal_grace(std::chrono::milliseconds grace) {
  std::lock_guard lock(impl_->mutex);
  impl_->refusal_grace = grace;
}

void Sockets::admit_token(std::string token) {
  std::lock_guard lock(impl_->mutex);
  impl_->admitted.insert(std::move(token));
}

void Sockets::script_chat_reply(std::string conversation_id, std::vector<std::string> frames) {
  std::lock_guard lock(impl_->mutex);
  impl_->replies[std::move(conversation_id)].push_back(std::move(frames));
}

void Sockets::set_chat_token_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->token_delay = delay;
}

void Sockets::take_tunnels(std::function<void(std::shared_ptr<SocketPeer>)> take) {
  std::lock_guard lock(impl_->mutex);
  impl_->take_tunnel = std::move(take);
}

void Sockets::set_runner_online(std::function<bool(std::string_view token)> online) {
  std::lock_guard lock(impl_->mutex);
  impl_->runner_online = std::move(online);
}

void Sockets::runner_status_changed() {
  for (const auto& peer : peers()) {
    auto impl = peer->impl_;
    asio::post(impl->stream.get_executor(), [impl] { impl->tell_runner_status(); });
  }
}

void Sockets::send_to_conversation(std::string_view conversation_id, std::string text) {
  for (const auto& peer : peers())
    if (peer->impl_->conversation == conversation_id) peer->send(text);
}

asio::awaitable<void> serve_upgrade(Sockets& sockets, tcp::socket socket,
                                    http::request<http::string_body> request) {
  auto& owner = sockets.impl();
  const std::string target(request.target());
  const std::string path = target.substr(0, target.find('?'));
  const auto offered = split_protocols(request[http::field::sec_websocket_protocol]);

  static const std::regex chat_path("^/chat/conversations/([^/]+)/ws$");
  std::smatch match;
  unsigned refusal = 0;
  std::string conversation;
  bool keeps = false;
  if (path == kTunnelPath) {
  } else if (std::regex_match(path, match, chat_path)) {
    conversation = match[1];
    if (offered.size() < 2 || offered[0] != kChatProtocol) {
      refusal = 401;
    } else if (!owner.admitted_token(offered[1])) {
      refusal = owner.hooks.admit ? owner.hooks.admit(offered[1], conversation) : 401;
      keeps = refusal == 0;
    }
  } else {
    refusal = 404;
  }
  if (refusal != 0) {
    http::response<http::string_body> response{static_cast<http::status>(refusal),
                                               request.version()};
    response.body() = refusal == 401         ? "session token refused"
                      : conversation.empty() ? "no WebSocket endpoint here"
                                             : "no conversation " + conversation;
    response.keep_alive(false);
    response.prepare_payload();
    co_await http::async_write(socket, response, kTuple);
    co_return;
  }

  auto impl = std::make_shared<SocketPeer::Impl>(std::move(socket), owner);
  impl->path = path;
  impl->conversation = conversation;
  impl->keeps = keeps;
  if (!conversation.empty()) impl->token = offered[1];
  impl->offered = offered;
  const bool chat = !conversation.empty();
  impl->stream.set_option(ws::stream_base::decorator([chat](ws::response_type& response) {
    if (chat) response.set(http::field::sec_websocket_protocol, kChatProtocol);
  }));
  // A tunnel's bound is kept as its frames arrive (read_all), which cuts the connection at once;
  // Beast's own refusal would wait for the client to close.
  impl->stream.read_message_max(chat ? 64 * 1024 * 1024 : 0);
  auto [accept_error] = co_await impl->stream.async_accept(request, kTuple);
  if (accept_error) co_return;
  std::function<void(std::shared_ptr<SocketPeer>)> take;
  auto peer = std::make_shared<SocketPeer>(impl);
  {
    std::lock_guard lock(owner.mutex);
    owner.all.push_back(peer);
    if (path == kTunnelPath && owner.take_tunnel)
      take = owner.take_tunnel;
    else if (!keeps)  // a member's chat is the service's own to answer: no test takes it
      owner.unclaimed.push_back(peer);
  }
  if (take)
    take(peer);
  else
    owner.accepted.notify_all();
  asio::co_spawn(impl->stream.get_executor(), impl->write_all(), asio::detached);
  impl->tell_runner_status();
  co_await impl->read_all();
}

}  // namespace tarno::test_service
