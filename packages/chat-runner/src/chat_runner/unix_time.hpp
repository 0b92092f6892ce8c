#pragma once

// Wall-clock milliseconds since the Unix epoch, as the Station's records carry them.

#include <chrono>
#include <cstdint>
#include <limits>

namespace tarno::chat_runner {

// 0 before the epoch; saturates at the largest signed 64-bit value.
inline std::int64_t unix_time_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (seconds.count() > kMax / 1000) return kMax;
  return seconds.count() * 1000 + nanos.count() / 1'000'000;
}

}  // namespace tarno::chat_runner
