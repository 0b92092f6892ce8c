#include "chat_runner/link/backoff.hpp"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <limits>

#include "runtime/time.hpp"

namespace tarno::chat_runner {
namespace asio = boost::asio;

std::chrono::milliseconds backoff_delay(std::uint32_t attempt) {
  const std::uint32_t n = attempt == 0 ? 0 : attempt - 1;
  const std::int64_t delay = std::int64_t{1000} << std::min<std::uint32_t>(n, 6);
  return std::chrono::milliseconds(std::min<std::int64_t>(delay, 60'000));
}

std::uint32_t next_attempt(std::uint32_t attempt, ConnectionOutcome outcome) {
  if (outcome == ConnectionOutcome::SessionEnded) return 1;
  return attempt == std::numeric_limits<std::uint32_t>::max() ? attempt : attempt + 1;
}

asio::awaitable<bool> wait_for_reconnect(std::chrono::milliseconds delay,
                                         runtime::CancellationToken cancel) {
  using namespace asio::experimental::awaitable_operators;
  if (cancel.is_cancelled()) co_return false;
  co_await (cancel.cancelled() || runtime::sleep_for(delay));
  co_return !cancel.is_cancelled();
}

}  // namespace tarno::chat_runner
