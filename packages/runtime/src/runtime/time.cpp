#include "runtime/time.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarno::runtime {
namespace asio = boost::asio;

asio::awaitable<void> sleep_until(Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> sleep_for(Clock::duration duration) {
  co_await sleep_until(Clock::now() + duration);
}

asio::awaitable<void> Interval::tick() {
  const auto due = next_;
  next_ += period_;
  if (due > Clock::now()) co_await sleep_until(due);
}

}  // namespace tarno::runtime
