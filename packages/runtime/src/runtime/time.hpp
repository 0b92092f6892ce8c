#pragma once

// Timers on the monotonic clock. Every wait can be raced and cancelled.

#include <boost/asio/awaitable.hpp>
#include <chrono>

namespace tarno::runtime {

using Clock = std::chrono::steady_clock;

boost::asio::awaitable<void> sleep_for(Clock::duration duration);
boost::asio::awaitable<void> sleep_until(Clock::time_point deadline);

// Ticks every `period`; the first tick is due at once. Ticks that fell due while the owner was
// busy are delivered one after another without waiting. A tick whose wait lost a race or was
// cancelled is still due: the next one is due a period after it, not after the lost wait.
class Interval {
 public:
  explicit Interval(Clock::duration period) : period_(period), next_(Clock::now()) {}
  boost::asio::awaitable<void> tick();
  // The next tick is due one period from now.
  void reset() { next_ = Clock::now() + period_; }

 private:
  Clock::duration period_;
  Clock::time_point next_;
};

}  // namespace tarno::runtime
