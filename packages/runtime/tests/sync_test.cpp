/*
 * Checks that AsyncLock, Semaphore and Notify serve waiters in order and lose nothing when a wait
 * is cancelled. All tests but the contention one pass a root coroutine to run(), which blocks on a
 * fresh runtime until it ends. The primitives live in that root's frame and spawned tasks hold
 * references to them, so the tasks are joined or shut down before the frame goes. Sleeps give
 * tasks time to start waiting, and short timeouts show that a wait is not served.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <vector>

#include "run.hpp"
#include "runtime/notify.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/task_set.hpp"
#include "runtime/timeout.hpp"

namespace tarno::runtime {
namespace {
using namespace testing;

TEST(AsyncLock, WaitersGetTheLockInTheOrderTheyAsked) {
  // One thread: the tasks start in the order they were spawned, each queueing on the lock.
  const auto order = run(
      []() -> asio::awaitable<std::vector<int>> {
        AsyncLock lock;
        std::vector<int> order;
        auto held = co_await lock.lock();
        TaskSet tasks(co_await asio::this_coro::executor);
        for (int i = 0; i < 6; ++i)
          tasks.spawn([](AsyncLock& lock, std::vector<int>& order, int i) -> asio::awaitable<void> {
            auto guard = co_await lock.lock();
            order.push_back(i);
            co_await sleep_for(1ms);
          }(lock, order, i));
        // All six tasks must be queued before the release, or the second try_lock below could find
        // a free lock with no waiter.
        co_await sleep_for(10ms);
        EXPECT_FALSE(lock.try_lock().has_value()) << "try_lock must not jump the queue";
        held.release();
        // Nothing suspends between the release and this check, so on the one thread the first
        // waiter has not resumed yet: the lock must be handed over by release() itself.
        EXPECT_FALSE(lock.try_lock().has_value()) << "the released lock went to the first waiter";
        co_await join_all(tasks);
        co_return order;
      }(),
      1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(AsyncLock, ACancelledWaiterLeavesTheQueueWithoutTakingTheLock) {
  run([]() -> asio::awaitable<void> {
    AsyncLock lock;
    auto held = co_await lock.lock();
    // This coroutine holds the lock itself, so only the timeout can end the wait.
    auto gave_up = co_await with_timeout(5ms, lock.lock());
    EXPECT_FALSE(gave_up.has_value());
    held.release();
    auto again = lock.try_lock();
    EXPECT_TRUE(again.has_value()) << "the cancelled waiter must not keep the released lock";
  }());
}

TEST(AsyncLock, AbortingTasksThatWaitForTheLockEndsThemAndFreesTheLock) {
  for (unsigned threads : {1u, 3u}) {
    run(
        []() -> asio::awaitable<void> {
          AsyncLock lock;
          auto held = co_await lock.lock();
          TaskSet tasks(co_await asio::this_coro::executor);
          for (int i = 0; i < 4; ++i)
            tasks.spawn([](AsyncLock& lock) -> asio::awaitable<void> {
              auto guard = co_await lock.lock();
              co_await sleep_for(std::chrono::hours(1));
            }(lock));
          co_await sleep_for(10ms);
          // Shutdown then meets both kinds of task: one that was given the lock and three still
          // queued for it.
          held.release();
          auto ended = co_await with_timeout(10s, tasks.shutdown());
          EXPECT_TRUE(ended.has_value());
          EXPECT_TRUE(lock.try_lock().has_value());
        }(),
        threads);
  }
}

// Coroutines spawned on the runtime's threads without a strand: a woken waiter may go on, and
// end the frame holding its lock, on another thread while the queue is still finishing its
// registration there (under the address sanitizer, a write to that freed frame).
TEST(AsyncLock, WaitersResumedAtOnceOnOtherThreads) {
  constexpr int kTasks = 8;
  constexpr int kRounds = 3000;
  Runtime runtime(4);
  AsyncLock lock;
  std::atomic<int> inside{0};
  std::atomic<int> entries{0};
  std::latch done(kTasks);
  for (int t = 0; t < kTasks; ++t)
    asio::co_spawn(
        runtime.executor(),
        [](AsyncLock& lock, std::atomic<int>& inside,
           std::atomic<int>& entries) -> asio::awaitable<void> {
          for (int i = 0; i < kRounds; ++i) {
            auto guard = co_await lock.lock();
            // fetch_add returns the count before it, so a sole holder sees 0 and a second one
            // would see 1.
            if (inside.fetch_add(1) != 0) ADD_FAILURE() << "two holders of the lock";
            entries.fetch_add(1);
            inside.fetch_sub(1);
          }
        }(lock, inside, entries),
        [&done](const std::exception_ptr&) { done.count_down(); });
  // The coroutines refer to locals that are destroyed before the runtime, so all must finish
  // first.
  done.wait();
  // 8 * 3000 = 24000 entries; a coroutine that ended by an exception still counts down the latch,
  // but leaves this short.
  EXPECT_EQ(entries.load(), kTasks * kRounds);
}

TEST(Semaphore, PermitsAreCountedAndReturnedWhenDropped) {
  run([]() -> asio::awaitable<void> {
    Semaphore permits(2);
    auto a = co_await permits.acquire();
    auto b = permits.try_acquire();
    EXPECT_TRUE(b.has_value());
    EXPECT_FALSE(permits.try_acquire().has_value());
    EXPECT_FALSE((co_await with_timeout(5ms, permits.acquire())).has_value());
    b.reset();
    // The permit from b is free again; had the timed-out acquire stayed queued, it could have
    // taken it.
    EXPECT_EQ(permits.available(), 1u);
    permits.add_permits(2);
    // 1 + 2 = 3 while a still holds one: added permits raise the total beyond the initial 2.
    EXPECT_EQ(permits.available(), 3u);
  }());
}

TEST(Notify, OneWakeUpIsStoredWhenNobodyWaitsAndNotifyAllStoresNone) {
  run([]() -> asio::awaitable<void> {
    Notify notify;
    notify.notify_one();
    EXPECT_TRUE((co_await with_timeout(1s, notify.notified())).has_value());
    EXPECT_FALSE((co_await with_timeout(5ms, notify.notified())).has_value());
    notify.notify_all();
    EXPECT_FALSE((co_await with_timeout(5ms, notify.notified())).has_value());

    // Atomic because run() uses two threads by default, and the tasks may increment it on either.
    std::atomic<int> woken = 0;
    TaskSet tasks(co_await asio::this_coro::executor);
    for (int i = 0; i < 3; ++i)
      tasks.spawn([](Notify& n, std::atomic<int>& woken) -> asio::awaitable<void> {
        co_await n.notified();
        ++woken;
      }(notify, woken));
    // A task not yet waiting at notify_all would miss it, and join_all would then never return.
    co_await sleep_for(20ms);
    notify.notify_all();
    co_await join_all(tasks);
    EXPECT_EQ(woken, 3);
  }());
}

}  // namespace
}  // namespace tarno::runtime
