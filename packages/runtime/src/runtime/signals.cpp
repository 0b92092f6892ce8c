/*
 * Turns SIGTERM or SIGINT into a coroutine's result, and on request into the cancellation of a
 * token.
 */
#include "runtime/signals.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <variant>

namespace tarno::runtime {
namespace asio = boost::asio;

asio::awaitable<int> stop_signal() {
  asio::signal_set signals(co_await asio::this_coro::executor, SIGTERM, SIGINT);
  co_return co_await signals.async_wait(asio::use_awaitable);
}

asio::awaitable<void> cancel_on_stop_signal(CancellationToken token) {
  using namespace asio::experimental::awaitable_operators;
  // The token's wait yields no value, so an int in the variant means the signal ended the race;
  // the losing wait is cancelled.
  auto ended = co_await (token.cancelled() || stop_signal());
  if (std::holds_alternative<int>(ended)) token.cancel();  // a signal came first
}

}  // namespace tarno::runtime
