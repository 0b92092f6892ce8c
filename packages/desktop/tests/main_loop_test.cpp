/*
 * Runs the dispatcher, the timers and the child-process reaper on the test's own thread, which
 * acts as the loop thread. Each test queues work first, then run_main_loop_until turns the loop
 * until its condition holds or the time is up, and returns whether the condition was met. The
 * callbacks write to plain locals without a lock, which works because they run on the same thread
 * that checks them.
 */
#include "desktop/platform/main_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "desktop/platform/child_process.hpp"
#include "desktop/platform/main_loop_dispatcher.hpp"
#include "desktop/platform/main_loop_timers.hpp"

namespace tarno::desktop::platform {
namespace main_loop_test {

using std::chrono::milliseconds;
// Reached only when a test is failing: a wait ends as soon as its condition holds.
constexpr auto limit = std::chrono::seconds(30);

TEST(MainLoopDispatcher, RunsTasksFromOtherThreadsOnTheLoopThreadInOrder) {
  MainLoopDispatcher dispatcher;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      // `i` is copied because the task runs after the poster's loop has moved on.
      dispatcher.post([&, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  // After the join all 100 tasks are queued, so an empty `ran` shows that posting alone runs
  // nothing.
  poster.join();
  EXPECT_TRUE(ran.empty());  // nothing runs outside the loop
  ASSERT_TRUE(run_main_loop_until([&] { return ran.size() == 100; }, limit));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(MainLoopDispatcher, TasksPostedByATaskRunLater) {
  MainLoopDispatcher dispatcher;
  std::vector<int> ran;
  dispatcher.post([&] {
    ran.push_back(1);
    // Queued behind 2, which is posted before the loop starts; running it inline would give 1, 3,
    // 2.
    dispatcher.post([&] { ran.push_back(3); });
  });
  dispatcher.post([&] { ran.push_back(2); });
  ASSERT_TRUE(run_main_loop_until([&] { return ran.size() == 3; }, limit));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(MainLoopDispatcher, DropsWhatIsQueuedWhenDestroyed) {
  bool ran = false;
  {
    MainLoopDispatcher dispatcher;
    dispatcher.post([&] { ran = true; });
  }
  // The condition never holds, so the loop runs the full 50 ms and a surviving task would get its
  // chance.
  run_main_loop_until([] { return false; }, milliseconds(50));
  EXPECT_FALSE(ran);
}

TEST(MainLoopTimers, FireInDueOrderAndCancelledOnesDoNot) {
  MainLoopTimers timers;
  std::vector<int> fired;
  timers.start(milliseconds(30), [&] { fired.push_back(30); });
  const auto cancelled = timers.start(milliseconds(10), [&] { fired.push_back(-1); });
  // The nested timer is also due at once, so it fires before the 30 ms one although it was started
  // last.
  timers.start(milliseconds(0), [&] {
    fired.push_back(0);
    timers.start(milliseconds(0), [&] { fired.push_back(1); });
  });
  timers.cancel(cancelled);
  ASSERT_TRUE(run_main_loop_until([&] { return fired.size() == 3; }, limit));
  EXPECT_EQ(fired, (std::vector<int>{0, 1, 30}));
  EXPECT_EQ(timers.pending(), 0u);
  timers.cancel(cancelled);  // harmless after the fact
}

TEST(MainLoopTimers, DestroyingCancelsPendingTimers) {
  bool fired = false;
  {
    MainLoopTimers timers;
    timers.start(milliseconds(0), [&] { fired = true; });
  }
  run_main_loop_until([] { return false; }, milliseconds(50));
  EXPECT_FALSE(fired);
}

TEST(ChildProcess, TheLoopReapsTheChildAndReportsItsStatus) {
  std::optional<int> status;
  // The callback gets the raw wait status, which has to be decoded with the W macros.
  ASSERT_TRUE(spawn_reaped({"sh", "-c", "exit 3"}, [&](int s) { status = s; }));
  ASSERT_TRUE(run_main_loop_until([&] { return status.has_value(); }, limit));
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
}

TEST(ChildProcess, AMissingProgramIsAnError) {
  auto started = spawn_reaped({"tarno-no-such-program"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, PlatformError::Kind::spawn);
}

}  // namespace main_loop_test
}  // namespace tarno::desktop::platform
