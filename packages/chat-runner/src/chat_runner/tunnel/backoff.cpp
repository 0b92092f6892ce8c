/*
 * Computes how long the runner tunnel waits before its next connection attempt, and does the
 * waiting in a way that a cancellation can cut short. The caller keeps the attempt counter:
 * next_attempt moves it after an outcome, and backoff_delay turns it into a delay.
 */
#include "chat_runner/tunnel/backoff.hpp"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <limits>

#include "runtime/time.hpp"

namespace tarno::chat_runner::tunnel {
namespace {
namespace asio = boost::asio;

constexpr std::uint64_t kBaseMs = 1000;
constexpr std::uint64_t kCapMs = 60000;

std::uint32_t wall_clock_subsecond_nanos() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
}

}  // namespace

std::chrono::milliseconds backoff_delay(std::uint32_t attempt, std::uint32_t subsecond_nanos) {
  const std::uint32_t doublings = std::min<std::uint32_t>(attempt == 0 ? 0 : attempt - 1, 6);
  // Attempt 7 shifts by 6 to 64000, which the cap cuts to 60000; bounding the shift keeps a huge
  // attempt count from overflowing.
  const std::uint64_t capped = std::min(kBaseMs << doublings, kCapMs);
  // With attempt 3 and 123456789 ns, capped is 4000, the divisor 1001 and the jitter 456, so the
  // delay is 4456 ms. The "| 1" also rules out a zero divisor.
  const std::uint64_t jitter = subsecond_nanos % ((capped / 4) | 1);
  return std::chrono::milliseconds(capped + jitter);
}

std::chrono::milliseconds backoff_delay(std::uint32_t attempt) {
  return backoff_delay(attempt, wall_clock_subsecond_nanos());
}

std::uint32_t next_attempt(std::uint32_t attempt, ConnectionOutcome outcome) {
  switch (outcome) {
    case ConnectionOutcome::SessionEnded:
      return 1;
    case ConnectionOutcome::Failed:
      return attempt == std::numeric_limits<std::uint32_t>::max() ? attempt : attempt + 1;
    default:
      return attempt;
  }
}

asio::awaitable<bool> wait_for_reconnect(std::chrono::milliseconds delay,
                                         runtime::CancellationToken cancel) {
  using namespace asio::experimental::awaitable_operators;
  if (cancel.is_cancelled()) co_return false;
  co_await (cancel.cancelled() || runtime::sleep_for(delay));
  co_return !cancel.is_cancelled();
}

}  // namespace tarno::chat_runner::tunnel
