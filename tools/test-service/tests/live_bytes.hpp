#pragma once

// What the service holds, as far as a test can see it: under the sanitizer, the bytes allocated
// and not yet freed (its quarantine of freed blocks excluded), where resident memory would count
// what the allocator keeps. Without the sanitizer there is no such count, and the checks that
// need it are left out.

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>

extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace tarno::test_service::testing {

inline constexpr std::size_t kMiB = 1024 * 1024;

inline std::optional<std::size_t> live_bytes() {
  if (!__sanitizer_get_current_allocated_bytes) return std::nullopt;
  return __sanitizer_get_current_allocated_bytes();
}

// How far the live bytes grew since `before`; none without the sanitizer's count.
inline std::optional<std::size_t> grown_since(std::optional<std::size_t> before) {
  const auto now = live_bytes();
  if (!before || !now) return std::nullopt;
  return *now > *before ? *now - *before : 0;
}

// The growth since `before` once it is below `most`, or as it is when `wait` has passed: what a
// connection held goes with its last owner, a moment after the service has let go of it.
inline std::optional<std::size_t> settled_growth(
    std::optional<std::size_t> before, std::size_t most,
    std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + wait;
  auto grown = grown_since(before);
  while (grown && *grown >= most && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    grown = grown_since(before);
  }
  return grown;
}

}  // namespace tarno::test_service::testing
