#include "chat_runner/link/first_text_frame.hpp"

#include <utility>

#include "runtime/time.hpp"
#include "runtime/timeout.hpp"

namespace tarno::chat_runner {

boost::asio::awaitable<std::optional<std::string>> first_text_frame(
    runtime::WebSocket& socket, std::chrono::milliseconds limit) {
  const auto deadline = runtime::Clock::now() + limit;
  while (true) {
    const auto left = deadline - runtime::Clock::now();
    if (left <= runtime::Clock::duration::zero()) co_return std::nullopt;
    auto next = co_await runtime::with_timeout(left, socket.receive());
    if (!next || !*next) co_return std::nullopt;  // deadline, end of stream or read error
    auto& message = **next;
    switch (message.kind) {
      case runtime::WebSocketMessage::Kind::text:
        co_return std::move(message.data);
      case runtime::WebSocketMessage::Kind::close:
        co_return std::nullopt;
      default:
        break;  // binary, ping, pong: the same deadline goes on
    }
  }
}

}  // namespace tarno::chat_runner
