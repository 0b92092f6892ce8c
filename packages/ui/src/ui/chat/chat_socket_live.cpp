// The live chat socket: the runtime's WebSocket client on a small runtime of the UI's own. One
// coroutine per connection owns the socket and waits for whichever comes first, a frame to
// write or a frame received, so writes keep their order and events arrive in the order sent.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/url/parse.hpp>
#include <optional>
#include <utility>
#include <variant>

#include "api/endpoints.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/websocket.hpp"
#include "ui/api_call.hpp"
#include "ui/chat/chat_socket.hpp"

namespace tarno::ui::chat::realtime {

namespace {

namespace asio = boost::asio;

struct Outgoing {
  std::uint64_t id;
  std::string text;
};

class LiveSocket final : public ChatSocket {
 public:
  explicit LiveSocket(runtime::Sender<Outgoing> sender) : sender_(std::move(sender)) {}
  void write(std::uint64_t id, std::string text) override {
    if (sender_) sender_->try_send(Outgoing{id, std::move(text)});
  }
  // Closing the channel tells the connection's coroutine to drop the socket.
  void drop() override { sender_.reset(); }

 private:
  std::optional<runtime::Sender<Outgoing>> sender_;
};

runtime::Runtime& link_runtime() {
  // Sockets and their timers; the UI thread only posts to it and is posted back to.
  static runtime::Runtime instance(2);
  return instance;
}

asio::awaitable<void> run_connection(ChatConnectRequest request) {
  using namespace asio::experimental::awaitable_operators;
  runtime::WebSocketOptions options;
  options.subprotocols = request.subprotocols;
  auto socket = co_await runtime::WebSocket::connect(request.url, std::move(options));
  if (!socket) {
    request.post([opened = request.opened] { opened(std::unexpected(ConnectFailure::failed)); });
    co_return;
  }
  auto channel = runtime::make_unbounded_channel<Outgoing>();
  auto outgoing = std::move(channel.second);
  auto handle = std::make_shared<LiveSocket>(std::move(channel.first));
  request.post([opened = request.opened, handle]() mutable { opened(std::move(handle)); });
  handle.reset();  // the UI's handle alone keeps the channel open
  for (;;) {
    auto next = co_await (outgoing.receive() || socket->receive());
    if (auto* queued = std::get_if<std::optional<Outgoing>>(&next)) {
      auto message = std::move(*queued);
      if (!message) {  // dropped by the link
        socket->drop();
        co_return;
      }
      const bool ok = (co_await socket->send_text(std::move(message->text))).has_value();
      request.post([written = request.written, id = message->id, ok] { written(id, ok); });
      continue;
    }
    auto received = std::get<runtime::WebSocket::Incoming>(std::move(next));
    if (!received) {
      request.post([ended = request.ended] { ended(); });
      co_return;
    }
    if (received->kind == runtime::WebSocketMessage::Kind::text)
      request.post([text = request.text, data = std::move(received->data)]() mutable {
        text(std::move(data));
      });
  }
}

void connect_live(ChatConnectRequest request) {
  if (!boost::urls::parse_uri(request.url)) {
    request.post(
        [opened = request.opened] { opened(std::unexpected(ConnectFailure::invalid_address)); });
    return;
  }
  auto& rt = link_runtime();
  asio::co_spawn(asio::make_strand(rt.executor()), run_connection(std::move(request)),
                 asio::detached);
}

}  // namespace

ChatLinkServices ChatLinkServices::live() {
  ChatLinkServices services;
  services.realtime_ws_url = [] { return fetch(api::realtime_ws_url); };
  services.connect = &connect_live;
  return services;
}

}  // namespace tarno::ui::chat::realtime
