// A wait raced against another (`a || b`, with_timeout, unless_cancelled) is cancelled by the
// race on the thread that ended the other side, while its own wake-up may run on another thread.
// Asio's cancellation slots are not thread-safe, so on a runtime of several threads the race must
// run on a strand; off one, the wait is refused instead of freeing memory once in a while.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "run.hpp"
#include "runtime/notify.hpp"
#include "runtime/timeout.hpp"

namespace tarno::runtime {
namespace {
using namespace testing;

constexpr int kRounds = 1000;

struct Round {
  CancellationToken token;
  Notify notify;
  std::atomic<int> started{0};
};

asio::awaitable<void> until_cancelled(Round& round) {
  round.started.fetch_add(1);
  co_await round.token.cancelled();
}

asio::awaitable<void> until_notified(Round& round) {
  round.started.fetch_add(1);
  co_await round.notify.notified();
}

// True when the token's side won.
asio::awaitable<bool> race(Round& round) {
  using namespace asio::experimental::awaitable_operators;
  const auto raced = co_await (until_cancelled(round) || until_notified(round));
  co_return raced.index() == 0;
}

// Each round races the token against the notification on `executor`; this thread releases both,
// one right after the other, once both are waiting: the token first, then the other way. A race
// the token won leaves the notification for the next wait.
void race_rounds(Runtime& runtime, const asio::any_io_executor& executor) {
  for (const bool token_first : {true, false}) {
    for (int i = 0; i < kRounds; ++i) {
      Round round;
      auto ended = asio::co_spawn(executor, race(round), asio::use_future);
      while (round.started.load() < 2) std::this_thread::yield();
      // On a strand (or one thread) the second wait is registered once the executor has run
      // what it ran when that wait began. Released earlier, the notification would be taken at
      // once, before the wait, and could lose the race after it was taken.
      asio::post(executor, asio::use_future).get();
      if (token_first) {
        round.token.cancel();
        round.notify.notify_one();
      } else {
        round.notify.notify_one();
        round.token.cancel();
      }
      if (!ended.get()) continue;
      const auto kept = runtime.block_on(with_timeout(10s, round.notify.notified()));
      ASSERT_TRUE(kept.has_value()) << "round " << i << " lost its notification";
    }
  }
}

TEST(RacedWaitDeathTest, OffAStrandOfARuntimeOfSeveralThreadsStopsTheProgram) {
  const auto style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process for the runtime's threads
  EXPECT_DEATH(
      {
        Runtime runtime(2);
        race_rounds(runtime, runtime.executor());
      },
      "raced off a strand");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(RacedWait, OnAStrandOrAOneThreadRuntimeEndsEitherWayAndKeepsTheNotification) {
  {
    Runtime runtime(2);
    race_rounds(runtime, asio::make_strand(runtime.executor()));
  }
  {
    Runtime runtime(1);
    race_rounds(runtime, runtime.executor());
  }
}

}  // namespace
}  // namespace tarno::runtime
