#pragma once

// What this process holds, as /proc counts it, and a wait for it to come back: the connections a
// test makes live in its own process.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

#include "runtime/blocking.hpp"

namespace tarno::runtime::testing {

// This process's threads, those of the blocking pool left out (an idle one leaves after ten
// seconds), and its open descriptors, as /proc counts them.
struct ProcessCounts {
  std::size_t threads = 0;
  std::size_t descriptors = 0;
};
inline ProcessCounts process_counts() {
  ProcessCounts counts;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++counts.threads;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++counts.descriptors;
  counts.threads -= std::min<std::size_t>(counts.threads, blocking_pool_load().threads);
  return counts;
}
// Whether they are back to `before`'s within a generous wait; `now` holds the last count.
inline bool counts_back_to(const ProcessCounts& before, ProcessCounts& now) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    now = process_counts();
    if (now.threads <= before.threads && now.descriptors <= before.descriptors) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tarno::runtime::testing
