// A wait raced against another (`a || b`, with_timeout, unless_cancelled) is cancelled by the
// race on the thread that ended the other side, while its own wake-up may run on another thread.
// Asio's cancellation slots are not thread-safe, so on a runtime of several threads the race must
// run on a strand; off one, the wait is refused instead of freeing memory once in a while.
// A wait that loses its race takes nothing, whether it found what it waits for at once or was
// woken just as it lost.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run.hpp"
#include "runtime/channel.hpp"
#include "runtime/notify.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/task_set.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"
#include "runtime/unless_cancelled.hpp"
#include "runtime/watch.hpp"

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

// What a wait takes: `offer` makes one available, `take` waits for one (true when it got one).
// Each object starts with nothing to take.
struct Stock {
  std::function<void()> offer;
  std::function<asio::awaitable<bool>()> take;
};

struct StockCase {
  std::string name;
  std::function<Stock(const asio::any_io_executor&)> make;
};

const StockCase kStocks[] = {
    {"a queued value",
     [](const asio::any_io_executor&) {
       auto channel =
           std::make_shared<std::pair<Sender<int>, Receiver<int>>>(make_unbounded_channel<int>());
       return Stock{[channel] { channel->first.try_send(1); },
                    [channel] {
                      return [](auto channel) -> asio::awaitable<bool> {
                        const auto value = co_await channel->second.receive();
                        co_return value.has_value();
                      }(channel);
                    }};
     }},
    {"room in a full channel",
     [](const asio::any_io_executor&) {
       auto channel = std::make_shared<std::pair<Sender<int>, Receiver<int>>>(make_channel<int>(1));
       channel->first.try_send(0);
       return Stock{[channel] { channel->second.try_receive(); },
                    [channel] {
                      return [](auto channel) -> asio::awaitable<bool> {
                        co_return co_await channel->first.send(1);
                      }(channel);
                    }};
     }},
    {"a semaphore permit",
     [](const asio::any_io_executor&) {
       // Permits taken are kept, as values received are: a dropped one would come back.
       struct Permits {
         Semaphore semaphore{0};
         std::vector<SemaphorePermit> taken;
       };
       auto permits = std::make_shared<Permits>();
       return Stock{[permits] { permits->semaphore.add_permits(1); },
                    [permits] {
                      return [](auto permits) -> asio::awaitable<bool> {
                        permits->taken.push_back(co_await permits->semaphore.acquire());
                        co_return true;
                      }(permits);
                    }};
     }},
    {"a stored notification",
     [](const asio::any_io_executor&) {
       auto notify = std::make_shared<Notify>();
       return Stock{[notify] { notify->notify_one(); },
                    [notify] {
                      return [](auto notify) -> asio::awaitable<bool> {
                        co_await notify->notified();
                        co_return true;
                      }(notify);
                    }};
     }},
    {"an unseen watch value",
     [](const asio::any_io_executor&) {
       auto watch =
           std::make_shared<std::pair<WatchSender<int>, WatchReceiver<int>>>(make_watch<int>(0));
       return Stock{[watch] { watch->first.send(1); },
                    [watch] {
                      return [](auto watch) -> asio::awaitable<bool> {
                        co_return co_await watch->second.changed();
                      }(watch);
                    }};
     }},
    {"a finished task",
     [](const asio::any_io_executor& executor) {
       auto tasks = std::make_shared<TaskSet>(executor);
       return Stock{[tasks] { tasks->spawn([]() -> asio::awaitable<void> { co_return; }()); },
                    [tasks] {
                      return [](auto tasks) -> asio::awaitable<bool> {
                        const auto exit = co_await tasks->join_next();
                        co_return exit.has_value();
                      }(tasks);
                    }};
     }},
    {"a due tick",
     [](const asio::any_io_executor&) {
       // An hour apart, so only a fresh interval's first tick falls due while the test runs.
       auto interval = std::make_shared<Interval>(1h);
       interval->reset();
       return Stock{[interval] { *interval = Interval(1h); },
                    [interval] {
                      return [](auto interval) -> asio::awaitable<bool> {
                        co_await interval->tick();
                        co_return true;
                      }(interval);
                    }};
     }},
};

// Runs what is ready on `context`, and what that makes ready, until nothing is. A wait that is
// still suspended stays so.
void run_ready(asio::io_context& context) {
  context.poll();
  context.restart();
}

template <class T>
bool done(const std::future<T>& outcome) {
  return outcome.wait_for(0s) == std::future_status::ready;
}

// Whether a plain wait (one that no race can cancel) gets one at once. When it waits instead,
// one more is offered so that it ends.
bool still_there(asio::io_context& context, Stock& stock) {
  auto taken = asio::co_spawn(context, stock.take(), asio::use_future);
  run_ready(context);
  const bool at_once = done(taken);
  if (!at_once) {
    stock.offer();
    run_ready(context);
  }
  return done(taken) && taken.get() && at_once;
}

asio::awaitable<void> ended() {
  co_return;
}

// Races a wait against a side that has already ended; true when the wait won with one.
struct Racer {
  std::string name;
  std::function<asio::awaitable<bool>(asio::awaitable<bool>)> race;
};

const Racer kRacers[] = {
    {"a cancelled token",
     [](asio::awaitable<bool> wait) -> asio::awaitable<bool> {
       CancellationToken token;
       token.cancel();
       const auto raced = co_await unless_cancelled(token, std::move(wait));
       co_return raced.value_or(false);
     }},
    {"a side that has ended",
     [](asio::awaitable<bool> wait) -> asio::awaitable<bool> {
       using namespace asio::experimental::awaitable_operators;
       const auto raced = co_await (ended() || std::move(wait));
       co_return raced.index() == 1 && std::get<1>(raced);
     }},
};

constexpr int kStockRounds = 100;

// The other side ended before the wait ran, its completion still queued: a wait that finds one
// at once must not take it for a race it has lost already.
TEST(RacedWait, AWaitThatCouldEndAtOnceTakesNothingWhenItLosesItsRace) {
  for (const auto& stock_case : kStocks) {
    for (const auto& racer : kRacers) {
      asio::io_context context;
      auto stock = stock_case.make(context.get_executor());
      int lost = 0;
      for (int i = 0; i < kStockRounds; ++i) {
        stock.offer();
        run_ready(context);
        auto won = asio::co_spawn(context, racer.race(stock.take()), asio::use_future);
        run_ready(context);
        ASSERT_TRUE(done(won)) << stock_case.name << " raced against " << racer.name;
        if (won.get()) continue;  // the wait's caller has it
        if (!still_there(context, stock)) ++lost;
      }
      EXPECT_EQ(lost, 0) << stock_case.name << " raced against " << racer.name << ": lost in "
                         << lost << " of " << kStockRounds << " rounds";
    }
  }
}

// The token fires first and then the wait is woken, before it has heard it lost: it must hand
// on what woke it.
TEST(RacedWait, AWaitWokenAfterItLostItsRaceHandsOnWhatWokeIt) {
  for (const auto& stock_case : kStocks) {
    asio::io_context context;
    auto stock = stock_case.make(context.get_executor());
    int lost = 0;
    for (int i = 0; i < kStockRounds; ++i) {
      CancellationToken token;
      auto won = asio::co_spawn(context, unless_cancelled(token, stock.take()), asio::use_future);
      run_ready(context);
      token.cancel();
      stock.offer();
      run_ready(context);
      ASSERT_TRUE(done(won)) << stock_case.name;
      if (won.get().value_or(false)) continue;
      if (!still_there(context, stock)) ++lost;
    }
    EXPECT_EQ(lost, 0) << stock_case.name << ": lost in " << lost << " of " << kStockRounds
                       << " rounds";
  }
}

// A tick raced by a shorter wait: the tick the race cancelled while it slept is still due, so
// the next race delivers it; a tick that moved on anyway would run a period further ahead with
// every loss and never come.
TEST(RacedWait, AnIntervalRacedByShorterWaitsKeepsTicking) {
  static constexpr auto kPeriod = 30ms;
  static constexpr auto kShorter = kPeriod / 3;
  static constexpr int kTicks = 10;
  // A race the shorter wait wins takes at least kShorter, and a tick due when a race begins wins
  // it; this many lost races span far more than kTicks periods.
  static constexpr int kLostRaces = 8 * kTicks;
  Runtime runtime(1);
  const auto [ticks, lost] = runtime.block_on([]() -> asio::awaitable<std::pair<int, int>> {
    Interval heartbeat(kPeriod);
    int ticks = 0;
    int lost = 0;
    while (ticks < kTicks && lost < kLostRaces) {
      if ((co_await with_timeout(kShorter, heartbeat.tick())).has_value()) {
        ++ticks;
      } else {
        ++lost;
      }
    }
    co_return std::pair{ticks, lost};
  }());
  EXPECT_EQ(ticks, kTicks) << "after " << lost << " races lost to the shorter wait";
}

// True when the tick won.
asio::awaitable<bool> tick_before(Interval& interval, Clock::time_point other_deadline) {
  using namespace asio::experimental::awaitable_operators;
  const auto raced = co_await (sleep_until(other_deadline) || interval.tick());
  co_return raced.index() == 1;
}

// Both timers fire in one pass, the other side's first: the tick is woken, its timer done, after
// it has lost, and must leave the tick due.
TEST(RacedWait, ATickWokenAfterItLostItsRaceIsStillDue) {
  constexpr auto kPeriod = 20ms;
  constexpr int kTickRounds = 20;
  Interval interval(kPeriod);
  asio::io_context context;  // goes first, with any tick still waiting in it
  int lost = 0;
  for (int i = 0; i < kTickRounds; ++i) {
    const auto start = Clock::now();
    interval.reset();
    const auto due = Clock::now() + kPeriod;  // no earlier than the tick
    auto won =
        asio::co_spawn(context, tick_before(interval, start + kPeriod / 2), asio::use_future);
    run_ready(context);
    std::this_thread::sleep_until(due);
    run_ready(context);
    ASSERT_TRUE(done(won));
    if (won.get()) continue;
    auto again = asio::co_spawn(context, interval.tick(), asio::use_future);
    run_ready(context);
    if (done(again)) continue;
    ++lost;
    context.run();  // until the tick a period later
    context.restart();
  }
  EXPECT_EQ(lost, 0) << "lost in " << lost << " of " << kTickRounds << " rounds";
}

// The Station's session races its heartbeat against what is already waiting on its strand (a
// frame that came in): a tick due at once lets that go first and stays due for the next call. On
// a strand of a runtime of several threads, as the session runs.
TEST(RacedWait, ATickDueAtOnceLetsWhatIsQueuedOnItsStrandGoFirstAndStaysDue) {
  struct Queued {
    std::string name;
    std::function<asio::awaitable<void>(Notify&)> wait;
  };
  const Queued queued[] = {
      {"a side that has ended", [](Notify&) { return ended(); }},
      {"a stored notification", [](Notify& notify) { return notify.notified(); }},
  };
  struct Outcome {
    int tick_first = 0;   // rounds the tick won over what was queued before it
    int lost_round = -1;  // the first round whose tick was gone after it lost
  };
  Runtime runtime(2);
  for (const auto& q : queued) {
    const auto outcome = runtime.block_on([&q]() -> asio::awaitable<Outcome> {
      using namespace asio::experimental::awaitable_operators;
      Outcome out;
      for (int i = 0; i < kStockRounds; ++i) {
        Interval heartbeat(1h);  // only its first tick falls due while the test runs
        Notify notify;
        notify.notify_one();
        if ((co_await (q.wait(notify) || heartbeat.tick())).index() == 1) {
          ++out.tick_first;
          continue;
        }
        // A due tick comes at once; the limit only ends a round whose tick went an hour ahead.
        if (!(co_await with_timeout(5s, heartbeat.tick())).has_value()) {
          out.lost_round = i;
          break;
        }
      }
      co_return out;
    }());
    EXPECT_EQ(outcome.tick_first, 0) << q.name << ": the tick went first in " << outcome.tick_first
                                     << " of " << kStockRounds << " rounds";
    EXPECT_EQ(outcome.lost_round, -1) << q.name << ": the tick was lost";
  }
}

}  // namespace
}  // namespace tarno::runtime
