#include "test_service/socket_peer.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <utility>

#include "test_service/chat_history.hpp"
#include "test_service/chat_replies.hpp"

namespace tarno::test_service {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;

namespace {
// What one read of a message takes at most.
constexpr std::size_t kReadChunk = 64 * 1024;
}  // namespace

std::string close_reason_text(std::string_view text) {
  std::string out(text.substr(0, 123));
  for (auto& c : out)
    if (c < 0x20 || c > 0x7e) c = '?';
  return out;
}

SocketPeer::Impl::Impl(asio::ip::tcp::socket socket, Sockets::Impl& owner)
    : stream(std::move(socket)),
      wake(stream.get_executor()),
      room(stream.get_executor()),
      pausing(stream.get_executor()),
      cut(stream.get_executor()),
      owner(owner) {
  stream.control_callback([this](ws::frame_type kind, beast::string_view) {
    if (kind != ws::frame_type::close) return;
    {
      std::lock_guard lock(mutex);
      close_code = static_cast<std::uint16_t>(stream.reason().code);
    }
    closing();
  });
  stream.next_layer().tearing_down = [this] { closing(); };
}

SocketPeer::Impl::~Impl() = default;

const std::string& SocketPeer::Impl::conversation() const {
  static const std::string none;
  return chat ? chat->conversation() : none;
}

void SocketPeer::Impl::push(Action action) {
  asio::post(stream.get_executor(), [self = shared_from_this(), action = std::move(action)] {
    self->outgoing.push_back(action);
    self->wake.notify();
  });
}

// Whether another message may be read: past kMostWaiting, what waits goes first. A refused
// connection, or one whose writing has ended, is read on: what it sends is dropped, or its end
// is heard.
bool SocketPeer::Impl::room_to_read() {
  if (writer_ended) return true;
  {
    std::lock_guard lock(mutex);
    if (phase != Phase::open) return true;
    if (!chat) return frames.room();
  }
  return outgoing.size() < kMostWaiting;
}

bool SocketPeer::Impl::arrived(std::string& text) {
  bool kept = false;
  {
    // Checked with the frame's keeping, so that none is kept once a refusal has begun.
    std::lock_guard lock(mutex);
    ++received_count;
    kept = phase == Phase::open;
    // Held for the test or the Station session that takes it.
    if (!chat && kept) frames.waiting.push_back(std::exchange(text, {}));
  }
  changed.notify_all();
  return kept;
}

asio::awaitable<void> SocketPeer::Impl::read_all() {
  auto self = shared_from_this();
  const std::size_t most = chat ? kMostFrameBytes : kMostTunnelFrameBytes;
  // Never more than a message's bound and one read, whatever the client sends.
  beast::flat_buffer buffer(most + kReadChunk);
  std::size_t message_bytes = 0;  // of the message coming in, kept or dropped
  bool too_large = false;         // the chat message coming in: dropped as it arrives
  while (true) {
    while (message_bytes == 0 && !room_to_read()) co_await room.wait();
    // A message is read a chunk at a time, so that one over the limit is never held whole.
    auto [ec, got] = co_await stream.async_read_some(buffer, kReadChunk, kAwaitTuple);
    if (ec) {
      if (ec == ws::error::closed) {
        std::lock_guard lock(mutex);
        close_code = static_cast<std::uint16_t>(stream.reason().code);
      }
      break;
    }
    message_bytes += got;
    if (message_bytes > most) {
      // A tunnel's frame over the bound ends its connection there; a chat message is refused.
      if (!chat) {
        beast::get_lowest_layer(stream).close();
        break;
      }
      too_large = true;
    }
    if (too_large || phase_now() != Phase::open) buffer.clear();
    if (!stream.is_message_done()) continue;
    message_bytes = 0;
    std::string text = beast::buffers_to_string(buffer.data());
    buffer.clear();
    const bool kept = arrived(text);
    if (hold != Hold::none) co_return;  // the connection stays open, unread
    if (!chat || !kept) continue;
    if (std::exchange(too_large, false))
      chat->refuse_too_large();
    else
      chat->answer(text);
  }
  end();
}

void SocketPeer::Impl::closing() {
  {
    std::lock_guard lock(mutex);
    if (phase != Phase::open) return;  // a refusal's cut is set already
    phase = Phase::closing;
  }
  changed.notify_all();
  // A client that never closes its side would otherwise hold the connection for good.
  cut.expires_after(kClosingGrace);
  cut.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) beast::get_lowest_layer(self->stream).close();
  });
}

// The connection is over: a chat's replies keep what was streamed, the writer and the timers
// stop, and nothing holds it any more but a test that still has to take it.
void SocketPeer::Impl::end() {
  if (chat) chat->connection_ended();
  wake.notify();
  pausing.cancel();
  cut.cancel();
  {
    std::lock_guard lock(mutex);
    phase = Phase::ended;
  }
  changed.notify_all();
  {
    std::lock_guard lock(owner.mutex);
    std::erase_if(owner.all, [this](const auto& peer) { return peer->impl_.get() == this; });
  }
  owner.let_go.notify_all();
}

asio::awaitable<void> SocketPeer::Impl::write_all() {
  auto self = shared_from_this();
  co_await write_until_ended();
  writer_ended = true;
  room.notify();
}

asio::awaitable<void> SocketPeer::Impl::write_until_ended() {
  while (phase_now() != Phase::ended && hold != Hold::stalled) {
    if (outgoing.empty()) {
      co_await wake.wait();
      continue;
    }
    if (outgoing.front().kind == Action::reply) {
      auto frame = co_await chat->next_frame();
      if (frame && !co_await write_frame(*frame, true)) co_return;
      continue;
    }
    auto action = std::move(outgoing.front());
    outgoing.pop_front();
    room.notify();
    switch (action.kind) {
      case Action::text:
      case Action::binary:
        if (!co_await write_frame(action.data, action.kind == Action::text)) co_return;
        break;
      case Action::close: {
        ws::close_reason reason(static_cast<ws::close_code>(action.code), action.data.c_str());
        auto [ec] = co_await stream.async_close(reason, kAwaitTuple);
        if (ec) co_return;
        break;
      }
      case Action::drop:
        if (chat) chat->connection_ended();
        beast::get_lowest_layer(stream).close();
        co_return;
      case Action::pause: {
        pausing.expires_after(action.duration);
        co_await pausing.async_wait(kAwaitTuple);
        break;
      }
      case Action::stall:
        hold_at_least(Hold::stalled);
        co_return;
      case Action::reply:
        break;
    }
  }
}

asio::awaitable<bool> SocketPeer::Impl::write_frame(const std::string& data, bool text) {
  stream.text(text);
  auto [ec, n] = co_await stream.async_write(asio::buffer(data), kAwaitTuple);
  if (ec) {
    beast::get_lowest_layer(stream).close();
    co_return false;
  }
  std::lock_guard lock(mutex);
  sent_bytes += n;
  co_return true;
}

bool SocketPeer::Impl::refuse(std::string reason, std::uint16_t code,
                              std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(mutex);
    if (phase != Phase::open) return false;
    phase = Phase::refused;
    frames.waiting.clear();
  }
  changed.notify_all();
  asio::post(stream.get_executor(),
             [self = shared_from_this(), reason = std::move(reason), code, grace]() mutable {
               if (self->phase_now() == Phase::ended) return;
               self->outgoing.push_back({Action::close, std::move(reason), code});
               self->wake.notify();
               self->room.notify();  // read on, dropping what comes
               // Whatever the client does (or the close waits behind), the connection ends.
               self->cut.expires_after(grace);
               self->cut.async_wait([self](beast::error_code ec) {
                 if (!ec) beast::get_lowest_layer(self->stream).close();
               });
             });
  return true;
}

std::string SocketPeer::path() const {
  return impl_->path;
}

std::vector<std::string> SocketPeer::offered_subprotocols() const {
  return impl_->offered;
}

std::optional<std::string> SocketPeer::next_frame(std::chrono::milliseconds wait) {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, wait, [&] {
    return !impl_->frames.waiting.empty() || impl_->phase != Impl::Phase::open;
  });
  if (impl_->frames.waiting.empty()) return std::nullopt;
  auto frame = std::move(impl_->frames.waiting.front());
  impl_->frames.waiting.pop_front();
  lock.unlock();
  // Room for the next frame, which may be waiting to be read.
  asio::post(impl_->stream.get_executor(), [impl = impl_] { impl->room.notify(); });
  return frame;
}

std::size_t SocketPeer::frames_received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received_count;
}

bool SocketPeer::wait_ended(std::chrono::milliseconds wait) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, wait, [&] { return impl_->phase == Impl::Phase::ended; });
}

bool SocketPeer::refused() const {
  const auto phase = impl_->phase_now();
  return phase == Impl::Phase::refused || phase == Impl::Phase::ended;
}

bool SocketPeer::open() const {
  return impl_->phase_now() == Impl::Phase::open;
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
  asio::post(impl_->stream.get_executor(),
             [impl = impl_] { impl->hold_at_least(Impl::Hold::stalled); });
}

void SocketPeer::stop_reading() {
  asio::post(impl_->stream.get_executor(), [impl = impl_] {
    impl->hold_at_least(Impl::Hold::not_reading);
    // A fixed receive buffer: the kernel's own tuning would otherwise let it grow to tens of
    // MiB, and the client's sends would not wait.
    boost::system::error_code ignored;
    beast::get_lowest_layer(impl->stream)
        .socket()
        .set_option(asio::socket_base::receive_buffer_size(256 * 1024), ignored);
  });
}

}  // namespace tarno::test_service
