/*
 * Reads the wall clock in milliseconds and derives from it a time later than a given record's.
 */
#include "station/managed_service/record_time.hpp"

#include <time.h>

#include <algorithm>
#include <limits>

namespace tarno::station::managed_service {

std::expected<std::int64_t, ManagedServiceError> unix_time_ms() {
  const auto unavailable = [] {
    return std::unexpected(ManagedServiceError(ManagedServiceErrorKind::ClockUnavailable));
  };
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return unavailable();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t seconds = now.tv_sec;
  const std::int64_t millis = now.tv_nsec / 1'000'000;
  // Tests before multiplying, since signed overflow is undefined. With 807 milliseconds,
  // 9223372036854775 seconds just fits; with 808 it is refused.
  if (seconds > (kMax - millis) / 1000) return unavailable();
  return seconds * 1000 + millis;
}

std::expected<std::int64_t, ManagedServiceError> next_record_time(
    const SignedServiceRecord& record) {
  const std::int64_t current = record.body.updated_at_ms;
  // Without this test `current + 1` below would overflow.
  if (current == std::numeric_limits<std::int64_t>::max())
    return std::unexpected(ManagedServiceError(ManagedServiceErrorKind::NonMonotonicRecordTime));
  auto now = unix_time_ms();
  if (!now) return std::unexpected(std::move(now.error()));
  // A record at 5000 gives 5001 when the clock says 4200, and 9000 when it says 9000.
  return std::max(current + 1, *now);
}

}  // namespace tarno::station::managed_service
