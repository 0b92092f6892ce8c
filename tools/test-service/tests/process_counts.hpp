#pragma once

// This process's threads and open descriptors, as /proc counts them, and a wait for them to come
// back to what they were: the service runs in the test's own process.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace tarno::test_service::testing {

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
  return counts;
}

// Whether the threads and descriptors are back to `before`'s within a generous wait (a thread
// goes a moment after its connection); `now` holds the last count.
inline bool counts_back_to(const ProcessCounts& before, ProcessCounts& now) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    now = process_counts();
    if (now.threads <= before.threads && now.descriptors <= before.descriptors) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tarno::test_service::testing
