/*
 * Reads the system clock as milliseconds and does 64-bit sums that clamp at either end of the
 * range instead of overflowing.
 */
#include "desktop/recovery_review/review_clock.hpp"

#include <chrono>
#include <limits>

namespace tarno::desktop::recovery_review {

namespace {
constexpr std::int64_t max_ms = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min_ms = std::numeric_limits<std::int64_t>::min();
}  // namespace

std::int64_t unix_time_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  const std::int64_t s = seconds.count();
  // Keeps `s * 1000` in range. The largest `s` let through, 9223372036854775, gives a product 807
  // below the maximum, so adding up to 999 ms can still overflow and needs `saturating_add`.
  if (s > max_ms / 1000) return max_ms;
  return saturating_add(s * 1000, nanos.count() / 1'000'000);
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // The sign of `b` tells which end was passed: `min_ms - 1` gives `min_ms`, and `max_ms - (-1)`
  // gives `max_ms`.
  if (__builtin_sub_overflow(a, b, &out)) return b > 0 ? min_ms : max_ms;
  return out;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? max_ms : min_ms;
  return out;
}

}  // namespace tarno::desktop::recovery_review
