/*
 * Admits WebSocket upgrades, registers the resulting connections and lets other threads script or
 * end them. serve_upgrade runs once per upgrade request: it picks the endpoint from the path,
 * checks the token of a chat, then either writes an HTTP error or completes the handshake and
 * reads until the connection is over. Between those two steps the peer enters the lists in
 * Sockets::Impl, which is where accept_next, peers and stop find it. The mutex there guards lists
 * and settings alike, so a setting changed by a test applies to whatever reads it afterwards.
 */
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

#include "test_service/chat_replies.hpp"
#include "test_service/socket_peer.hpp"
#include "test_service/sockets_upgrade.hpp"

namespace tarno::test_service {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Splits at commas, trims spaces (not tabs) and drops empty items, keeping the client's order: "a,
// ,b" gives "a" and "b". An empty header gives an empty list.
std::vector<std::string> split_protocols(std::string_view header) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // A start equal to the size is still a valid, empty substr; the last item sets start to size +
  // 1, which ends the loop.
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

Sockets::Sockets(ChatHooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->hooks = std::move(hooks);
}

Sockets::~Sockets() = default;

std::shared_ptr<SocketPeer> Sockets::accept_next(std::chrono::milliseconds wait) {
  std::unique_lock lock(impl_->mutex);
  // The predicate is tested before waiting, so a peer queued earlier is returned at once, and a
  // wake-up with nothing queued goes on waiting.
  if (!impl_->accepted.wait_for(lock, wait, [&] { return !impl_->unclaimed.empty(); }))
    return nullptr;
  auto peer = impl_->unclaimed.front();
  impl_->unclaimed.pop_front();
  return peer;
}

// Returns a copy, so callers can walk it without holding the mutex while connections come and go;
// the shared pointers keep each peer alive meanwhile.
std::vector<std::shared_ptr<SocketPeer>> Sockets::peers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->all;
}

void Sockets::stop(std::chrono::milliseconds grace) {
  for (const auto& peer : peers())
    SocketPeer::Impl::of(*peer).refuse(close_reason_text("the service is stopping"), kGoingAway,
                                       grace);
  // The cut comes after `grace`; its end is heard a moment later.
  std::unique_lock lock(impl_->mutex);
  // Waiting releases the mutex, which lets connections leave `all`. With a grace of 2000 ms this
  // returns after at most about 2500 ms, even if some remain.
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

// The chat side belongs to the service's thread, so the work is posted there; the captured pointer
// keeps the connection alive until it runs.
void Sockets::runner_status_changed() {
  for (const auto& peer : peers()) {
    auto impl = peer->impl_;
    if (impl->chat)
      asio::post(impl->stream.get_executor(), [impl] { impl->chat->tell_runner_status(); });
  }
}

void Sockets::send_to_conversation(std::string_view conversation_id, std::string text) {
  for (const auto& peer : peers())
    if (peer->impl_->conversation() == conversation_id) peer->send(text);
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
    // The token is the second protocol offered, so the count must be checked before offered[1] is
    // read, here and below.
    if (offered.size() < 2 || offered[0] != kChatProtocol) {
      refusal = 401;
    } else if (!owner.admitted_token(offered[1])) {
      // Reached only for tokens not given to admit_token. A hook result of 0 admits the member and
      // makes the exchange kept; without a hook the answer is 401.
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
    // Sets the content length from the body, so it has to follow the body's assignment.
    response.prepare_payload();
    co_await http::async_write(socket, response, kAwaitTuple);
    co_return;
  }

  auto impl = std::make_shared<SocketPeer::Impl>(std::move(socket), owner);
  impl->path = path;
  impl->offered = offered;
  if (!conversation.empty())
    impl->chat = std::make_unique<ChatReplies>(*impl, conversation, offered[1], keeps);
  const bool chat = !conversation.empty();
  impl->stream.set_option(ws::stream_base::decorator([chat](ws::response_type& response) {
    if (chat) response.set(http::field::sec_websocket_protocol, kChatProtocol);
  }));
  // A tunnel's bound is kept as its frames arrive (read_all), which cuts the connection at once;
  // Beast's own refusal would wait for the client to close.
  impl->stream.read_message_max(chat ? 64 * 1024 * 1024 : 0);
  // The HTTP side has already read the request, so it is passed in rather than read again. A
  // failed handshake leaves no trace, as the peer is registered only afterwards.
  auto [accept_error] = co_await impl->stream.async_accept(request, kAwaitTuple);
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
  // Called with the mutex released, because `take` may call Sockets methods that lock it again.
  if (take)
    take(peer);
  else
    owner.accepted.notify_all();
  asio::co_spawn(impl->stream.get_executor(), impl->write_all(), asio::detached);
  if (impl->chat) impl->chat->tell_runner_status();
  co_await impl->read_all();
}

}  // namespace tarno::test_service
