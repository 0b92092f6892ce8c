/*
 * Adds a clock-derived jitter to the shared backoff delay; the one-argument form takes the clock
 * reading itself.
 */
#include "chat_runner/runner_link/backoff.hpp"

namespace tarno::chat_runner::runner_link {
namespace {

std::uint32_t wall_clock_subsecond_nanos() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A negative remainder would wrap in the unsigned cast below.
  if (since.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
}

}  // namespace

std::chrono::milliseconds backoff_delay(std::uint32_t attempt, std::uint32_t subsecond_nanos) {
  const auto capped = chat_runner::backoff_delay(attempt);
  // The | 1 keeps the divisor above zero: 1000 ms gives 250 | 1 = 251, a jitter of 0 to 250 ms.
  const auto jitter = subsecond_nanos % ((static_cast<std::uint64_t>(capped.count()) / 4) | 1);
  return capped + std::chrono::milliseconds(jitter);
}

std::chrono::milliseconds backoff_delay(std::uint32_t attempt) {
  return backoff_delay(attempt, wall_clock_subsecond_nanos());
}

}  // namespace tarno::chat_runner::runner_link
