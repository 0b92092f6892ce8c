/*
 * Exercises the coroutine runtime: groups of tasks, time limits, periodic ticks, blocking work
 * moved to other threads and the stop signal. Each test hands one coroutine to run and checks
 * inside it with EXPECT macros, since a fatal ASSERT expands to a plain return, which a coroutine
 * does not allow. Operations meant to lose a race wait for an hour or at a closed gate, so their
 * outcome does not hang on the speed of the machine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <stop_token>
#include <stdexcept>
#include <string>
#include <thread>

#include "run.hpp"
#include "runtime/blocking.hpp"
#include "runtime/signals.hpp"
#include "runtime/task_set.hpp"
#include "runtime/timeout.hpp"

namespace tarno::runtime {
namespace {
using namespace testing;

TEST(TaskSet, AbortStopsEveryTaskAtItsWaitAndJoinReportsEachOne) {
  run([]() -> asio::awaitable<void> {
    TaskSet tasks(co_await asio::this_coro::executor);
    // These four sleep far longer than the test lasts, so they are still waiting when abort_all is
    // called.
    for (int i = 0; i < 4; ++i)
      tasks.spawn([]() -> asio::awaitable<void> { co_await sleep_for(std::chrono::hours(1)); }());
    // The error is thrown after a wait, so it comes from a task that has already been suspended
    // once.
    tasks.spawn([]() -> asio::awaitable<void> {
      co_await sleep_for(0ms);
      throw std::runtime_error("broken");
    }());
    tasks.spawn([]() -> asio::awaitable<void> { co_return; }());
    EXPECT_EQ(tasks.size(), 6u);

    int returned = 0, failed = 0, aborted = 0;
    // Only the returning and the throwing task can end by themselves, so the first two joins yield
    // those two. Their order is left open, which is why the results are counted and not compared
    // in sequence.
    for (int i = 0; i < 2; ++i) {
      auto exit = co_await tasks.join_next();
      (exit->error ? failed : returned)++;
    }
    tasks.abort_all();
    // join_next gives an empty value once no task is left, and that ends the loop. The four
    // sleepers each add one, so aborted becomes 4.
    for (auto exit = co_await tasks.join_next(); exit; exit = co_await tasks.join_next())
      aborted += exit->aborted;
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(aborted, 4);
    EXPECT_TRUE(tasks.empty());
    EXPECT_TRUE(tasks.token().is_cancelled());
  }());
}

TEST(TaskSet, CancellingTheParentTokenReachesTheTasksThroughTheSetsToken) {
  run([]() -> asio::awaitable<void> {
    CancellationToken runtime_token;
    TaskSet tasks(co_await asio::this_coro::executor, runtime_token);
    // The token is a parameter and not a capture: the lambda object dies at the end of this
    // statement, while parameters live in the coroutine's own frame.
    tasks.spawn([](CancellationToken t) -> asio::awaitable<void> {
      co_await t.cancelled();
    }(tasks.token()));
    runtime_token.cancel();
    auto exit = co_await with_timeout(10s, tasks.join_next());
    // The outer value says the time limit was kept, the inner one that a task was joined, and the
    // null error that it returned without throwing.
    EXPECT_TRUE(exit.has_value() && *exit && !(*exit)->error);
  }());
}

TEST(Timeout, AnOperationPastItsLimitIsCancelledAndOneWithinItKeepsItsValue) {
  run([]() -> asio::awaitable<void> {
    auto late = co_await with_timeout(5ms, []() -> asio::awaitable<int> {
      co_await sleep_for(std::chrono::hours(1));
      co_return 1;
    }());
    EXPECT_EQ(late, std::unexpected(TimedOut{}));
    auto early = co_await with_timeout(10s, []() -> asio::awaitable<int> { co_return 2; }());
    EXPECT_EQ(early, 2);
  }());
}

TEST(Interval, TheFirstTickIsAtOnceAndMissedTicksComeWithoutWaiting) {
  run([]() -> asio::awaitable<void> {
    Interval heartbeat(std::chrono::hours(1));
    EXPECT_TRUE((co_await with_timeout(1s, heartbeat.tick())).has_value());
    // The second tick is due an hour after the first, so the 5 ms limit must win.
    EXPECT_FALSE((co_await with_timeout(5ms, heartbeat.tick())).has_value());

    Interval fast(2ms);
    co_await fast.tick();
    // Sleeping 20 ms with a period of 2 ms leaves several ticks overdue. Two ticks that each
    // waited a full period would take 4 ms, which is the bound below.
    co_await sleep_for(20ms);
    const auto start = Clock::now();
    co_await fast.tick();
    co_await fast.tick();
    EXPECT_LT(Clock::now() - start, 2ms * 2) << "ticks that fell due meanwhile come at once";
  }());
}

TEST(Blocking, WorkRunsOffTheRuntimeThreadsAndItsResultOrErrorComesBack) {
  run([]() -> asio::awaitable<void> {
    const auto caller = std::this_thread::get_id();
    const auto worker = co_await spawn_blocking([] { return std::this_thread::get_id(); });
    EXPECT_NE(worker, caller);
    EXPECT_EQ(co_await spawn_blocking([] { return 41 + 1; }), 42);
    bool thrown = false;
    try {
      co_await spawn_blocking([] { throw std::runtime_error("disk"); });
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown);
  }());
}

// Work that can end early is told when its awaiting operation is cancelled (a lost race, a
// deadline), so that the race ends when the work notices rather than when it would have ended.
TEST(Blocking, ACancelledAwaitAsksStoppableWorkToStop) {
  run([]() -> asio::awaitable<void> {
    std::stop_source stop;
    // Written on the worker thread and read on the test's thread, hence atomic.
    std::atomic<bool> saw_stop{false};
    // Named, not a temporary of the awaited expression.
    std::function<int()> work = [&saw_stop, token = stop.get_token()] {
      // The deadline keeps the job from looping forever if no stop is asked for; saw_stop then
      // stays false and the test fails instead of hanging.
      const auto give_up = std::chrono::steady_clock::now() + 10s;
      while (!token.stop_requested() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
      saw_stop = token.stop_requested();
      return 7;
    };
    auto stoppable = spawn_blocking(std::move(work), stop);
    const auto raced = co_await with_timeout(20ms, std::move(stoppable));
    EXPECT_FALSE(raced.has_value());
    // This holds only if with_timeout returns after the job has noticed the stop, not as soon as
    // the 20 ms are over.
    EXPECT_TRUE(saw_stop.load());

    // Work that finishes on its own is never asked to stop.
    std::stop_source untouched;
    auto finishing = spawn_blocking([] { return 41 + 1; }, untouched);
    EXPECT_EQ(co_await std::move(finishing), 42);
    EXPECT_FALSE(untouched.stop_requested());
  }());
}

TEST(Blocking, ADetachedJobCanBeLeftWhileItRunsAndEndsOnItsOwn) {
  // Owned jointly by the test and the job, because the job goes on after the coroutine and its
  // task are gone.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool ended = false;
  };
  const auto gate = std::make_shared<Gate>();
  run([gate]() -> asio::awaitable<void> {
    EXPECT_EQ(co_await spawn_blocking_detached([] { return 41 + 1; }), 42);
    bool thrown = false;
    try {
      co_await spawn_blocking_detached([] { throw std::runtime_error("disk"); });
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown);

    // A job that waits for the test: the task that awaits it is aborted at once.
    TaskSet tasks(co_await asio::this_coro::executor);
    tasks.spawn([](std::shared_ptr<Gate> gate) -> asio::awaitable<void> {
      auto job = [gate] {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->open; });
        gate->ended = true;
        gate->changed.notify_all();
        return std::string(1024, 'r');
      };
      co_await spawn_blocking_detached(std::move(job));
      // Reached only if the await completes normally; an abort must unwind the coroutine at the
      // await instead.
      ADD_FAILURE() << "the job's answer reached an aborted task";
    }(gate));
    // Gives the job time to start. It cannot finish meanwhile, as the gate is still shut.
    co_await sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    co_await tasks.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }());
  // The job still runs to its end, after its runtime is gone.
  std::unique_lock lock(gate->mutex);
  // The flag is set under the mutex. The wait below releases it, which lets the job see the open
  // gate, set ended and notify.
  gate->open = true;
  gate->changed.notify_all();
  EXPECT_TRUE(gate->changed.wait_for(lock, 10s, [&] { return gate->ended; }));
}

TEST(Signals, SigtermCancelsTheToken) {
  run([]() -> asio::awaitable<void> {
    CancellationToken token;
    TaskSet tasks(co_await asio::this_coro::executor);
    tasks.spawn(cancel_on_stop_signal(token));
    co_await sleep_for(20ms);  // the handler is installed
    // Without a handler in place, SIGTERM's default action would end the whole test process, so
    // the signal must come after the wait above.
    std::raise(SIGTERM);
    EXPECT_TRUE((co_await with_timeout(10s, token.cancelled())).has_value());
    co_await tasks.join_next();
  }());
}

}  // namespace
}  // namespace tarno::runtime
