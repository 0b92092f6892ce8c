// Threads for blocking work: each is joined as soon as its work returns, whether or not more
// work comes after it, so a burst leaves neither threads nor their stacks behind.

#include "test_service/work_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarno::test_service {
namespace {

using namespace std::chrono_literals;

TEST(WorkThreads, EachThreadIsJoinedOnceItsWorkReturnsWithNoWorkAfterIt) {
  WorkThreads threads;
  std::mutex mutex;
  std::condition_variable go;
  bool released = false;
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(threads.start([&] {
      std::unique_lock lock(mutex);
      go.wait(lock, [&] { return released; });
    }));
  // Every piece of work returns after the last start: no start comes to join them.
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  go.notify_all();
  for (int i = 0; i < 1000 && threads.unjoined() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(threads.unjoined(), 0u) << "threads whose work returned are still to be joined";
}

}  // namespace
}  // namespace tarno::test_service
