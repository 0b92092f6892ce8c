#include "runtime/time.hpp"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/detail/waiters.hpp"

namespace tarno::runtime {
namespace asio = boost::asio;

asio::awaitable<void> sleep_until(Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> sleep_for(Clock::duration duration) {
  co_await sleep_until(Clock::now() + duration);
}

// The due time moves on only once a tick is delivered: a wait that lost its race, asleep or
// having found the tick due, leaves it due for the next call.
asio::awaitable<void> Interval::tick() {
  if (next_ > Clock::now()) {
    co_await sleep_until(next_);
    // The timer fired just as the other side won; the race drops this completion.
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) detail::Waiters::throw_aborted();
  } else {
    co_await detail::Waiters::before_taking();
  }
  next_ += period_;
}

}  // namespace tarno::runtime
