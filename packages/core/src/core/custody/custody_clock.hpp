#pragma once

// The clock rules shared by the custody verifications: the verifier's time must be a real
// instant, and a record may be dated at most 30000 ms ahead of it.

#include <cstdint>
#include <expected>
#include <limits>

#include "core/domain/domain_error.hpp"

namespace tarno::core::custody_clock {

inline constexpr std::int64_t kMaxAheadMs = 30000;

// now + 30000, saturating so that no `now_ms` overflows.
constexpr std::int64_t latest_allowed(std::int64_t now_ms) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  return now_ms > kMax - kMaxAheadMs ? kMax : now_ms + kMaxAheadMs;
}

inline std::expected<void, DomainError> require_real_now(std::int64_t now_ms) {
  if (now_ms < 1) return std::unexpected(DomainError::invalid_time_range("custody verification"));
  return {};
}

}  // namespace tarno::core::custody_clock
