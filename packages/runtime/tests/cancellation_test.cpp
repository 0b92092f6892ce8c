/*
 * Checks how a cancellation reaches everything that depends on a token: tokens derived from it,
 * copies, suspended coroutines, callbacks and operations raced against it. The cases that suspend
 * run their coroutine through run(), the others work on tokens directly. Waits of a few
 * milliseconds let other tasks get going, while the 10s ones are bounds that a passing test
 * doesn't sit out.
 */
#include "runtime/cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "run.hpp"
#include "runtime/task_set.hpp"
#include "runtime/timeout.hpp"
#include "runtime/unless_cancelled.hpp"

namespace tarno::runtime {
namespace {
using namespace testing;

TEST(CancellationToken, CancellingAParentCancelsTheWholeTreeBelowIt) {
  CancellationToken root;
  auto child = root.child();
  auto sibling = root.child();
  auto grandchild = child.child();
  child.cancel();
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_TRUE(grandchild.is_cancelled());
  EXPECT_FALSE(root.is_cancelled()) << "a child never cancels its parent";
  EXPECT_FALSE(sibling.is_cancelled());

  // The nephew hangs two levels below root, so root.cancel() has to pass through sibling, and it
  // does so with the child branch already cancelled.
  auto nephew = sibling.child();
  root.cancel();
  EXPECT_TRUE(sibling.is_cancelled());
  EXPECT_TRUE(nephew.is_cancelled());
  EXPECT_TRUE(root.child().is_cancelled()) << "a child of a cancelled token starts cancelled";
}

TEST(CancellationToken, CopiesShareTheFlag) {
  CancellationToken token;
  const auto copy = token;
  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_EQ(token, copy);
}

TEST(CancellationToken, WakesEveryWaiterOfEveryDescendant) {
  const int woken = run([]() -> asio::awaitable<int> {
    CancellationToken root;
    std::atomic<int> count = 0;
    TaskSet tasks(co_await asio::this_coro::executor);
    // The token between root and the third one is a temporary, gone before root.cancel() runs, so
    // a descendant must be reached even when its parent's handle no longer exists. Token and
    // counter go in as parameters because the lambda object dies before its coroutine does, and
    // captures would dangle.
    for (auto token : {root, root.child(), root.child().child()})
      tasks.spawn([](CancellationToken t, std::atomic<int>& n) -> asio::awaitable<void> {
        co_await t.cancelled();
        ++n;
      }(token, count));
    co_await sleep_for(20ms);
    EXPECT_EQ(count, 0);
    root.cancel();
    // join_next() comes back empty once no task is left, so all three have finished with count
    // before it is read.
    for (auto exit = co_await tasks.join_next(); exit; exit = co_await tasks.join_next())
      EXPECT_FALSE(exit->error);
    co_return count.load();
  }());
  EXPECT_EQ(woken, 3);
}

TEST(CancellationToken, AWaitCanBeRacedAndTheTokenStillWorksAfterwards) {
  run([]() -> asio::awaitable<void> {
    CancellationToken token;
    auto raced = co_await with_timeout(10ms, token.cancelled());
    EXPECT_FALSE(raced.has_value());
    // The wait dropped above must leave the token usable: a cancel with nobody waiting still has
    // to complete a wait begun later.
    token.cancel();
    auto after = co_await with_timeout(10s, token.cancelled());
    EXPECT_TRUE(after.has_value());
  }());
}

TEST(UnlessCancelled, GivesTheAnswerOrNoneWhicheverEndsFirst) {
  run([]() -> asio::awaitable<void> {
    auto answer_after = [](Clock::duration wait) -> asio::awaitable<int> {
      co_await sleep_for(wait);
      co_return 7;
    };
    CancellationToken idle;
    EXPECT_EQ(co_await unless_cancelled(idle, answer_after(1ms)), std::optional<int>(7));
    // An operation without a result reports completion as a bool instead of an optional.
    EXPECT_TRUE(co_await unless_cancelled(idle, sleep_for(1ms)));

    CancellationToken fired;
    fired.cancel();
    EXPECT_EQ(co_await unless_cancelled(fired, answer_after(10s)), std::nullopt);
    EXPECT_FALSE(co_await unless_cancelled(fired, sleep_for(10s)));

    // Cancelled while the operation waits: the operation is dropped at once.
    CancellationToken later;
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(
        executor,
        [](CancellationToken token) -> asio::awaitable<void> {
          co_await sleep_for(5ms);
          token.cancel();
        }(later),
        asio::detached);
    // The cancel comes after about 5ms and the operation needs 10s, so staying under 5s proves the
    // operation was not waited out.
    const auto started = Clock::now();
    EXPECT_EQ(co_await unless_cancelled(later, answer_after(10s)), std::nullopt);
    EXPECT_LT(Clock::now() - started, 5s);
  }());
}

TEST(CancellationToken, CallbacksRunOnceAndNotAfterTheirRegistrationIsDropped) {
  CancellationToken token;
  int kept = 0;
  int dropped = 0;
  auto keep = token.on_cancel([&] { ++kept; });
  {
    // This registration ends with the inner block, before the cancel, while keep stays registered
    // to the end of the test.
    auto drop = token.on_cancel([&] { ++dropped; });
  }
  token.cancel();
  token.cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  auto at_once = token.on_cancel([&] { ++late; });
  EXPECT_EQ(late, 1) << "registering on a cancelled token runs the callback at once";
}

}  // namespace
}  // namespace tarno::runtime
