/*
 * Checks the bounded and unbounded channels and the watch: when a send waits or fails, what a
 * receiver still gets after the other side has gone, and what happens to a wait that is abandoned.
 * A channel ends for its receiver when the last sender is destroyed, so several cases move a
 * handle into a short-lived local to end that side at a known point. Tasks that must block run in
 * a TaskSet beside the test's own coroutine.
 */
#include "runtime/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "run.hpp"
#include "runtime/task_set.hpp"
#include "runtime/timeout.hpp"
#include "runtime/watch.hpp"

namespace tarno::runtime {
namespace {
using namespace testing;

TEST(Channel, AFullChannelHoldsTheSenderBackUntilTheReceiverTakesOne) {
  run([]() -> asio::awaitable<void> {
    auto [tx, rx] = make_channel<int>(2);
    EXPECT_EQ(tx.try_send(1), TrySend::sent);
    EXPECT_EQ(tx.try_send(2), TrySend::sent);
    EXPECT_EQ(tx.try_send(3), TrySend::full);

    std::atomic<bool> third_sent = false;
    TaskSet tasks(co_await asio::this_coro::executor);
    // The task gets its own copy of the sender, and the channel already holds 1 and 2, so send(3)
    // can't finish until a slot is free.
    tasks.spawn([](Sender<int> tx, std::atomic<bool>& sent) -> asio::awaitable<void> {
      EXPECT_TRUE(co_await tx.send(3));
      sent = true;
    }(tx, third_sent));
    co_await sleep_for(20ms);
    EXPECT_FALSE(third_sent) << "the sender must wait while the channel is full";

    // Taking 1 frees the slot for 3, which queues behind 2, so the order of sending is kept.
    EXPECT_EQ(co_await rx.receive(), 1);
    co_await tasks.join_next();
    EXPECT_TRUE(third_sent);
    EXPECT_EQ(co_await rx.receive(), 2);
    EXPECT_EQ(co_await rx.receive(), 3);
  }());
}

TEST(Channel, TheReceiverDrainsWhatIsQueuedAfterTheLastSenderIsGone) {
  run([]() -> asio::awaitable<void> {
    auto [tx, rx] = make_channel<std::string>(4);
    {
      // Destroying this copy must not end the channel, since tx still counts as a sender.
      auto second = tx;
      co_await second.send("a");
    }
    co_await tx.send("b");
    { auto gone = std::move(tx); }
    EXPECT_EQ(co_await rx.receive(), "a");
    EXPECT_EQ(co_await rx.receive(), "b");
    EXPECT_EQ(co_await rx.receive(), std::nullopt);
    EXPECT_EQ(co_await rx.receive(), std::nullopt);
  }());
}

TEST(Channel, AWaitingReceiverEndsWhenTheLastSenderGoes) {
  run([]() -> asio::awaitable<void> {
    auto [tx, rx] = make_channel<int>(1);
    TaskSet tasks(co_await asio::this_coro::executor);
    // The sender is moved, not copied: the task then holds the last one, and the receiver's second
    // wait ends when the task does.
    tasks.spawn([](Sender<int> tx) -> asio::awaitable<void> {
      co_await sleep_for(10ms);
      co_await tx.send(7);
    }(std::move(tx)));
    EXPECT_EQ(co_await rx.receive(), 7);
    EXPECT_EQ(co_await rx.receive(), std::nullopt);
  }());
}

TEST(Channel, SendsFailOnceTheReceiverIsClosedOrGoneAndAWaitingSenderIsReleased) {
  run([]() -> asio::awaitable<void> {
    auto [tx, rx] = make_channel<int>(1);
    co_await tx.send(1);
    // Starting at -1 tells a send that never returned apart from one that failed (0) or succeeded
    // (1).
    std::atomic<int> outcome = -1;
    TaskSet tasks(co_await asio::this_coro::executor);
    tasks.spawn([](Sender<int> tx, std::atomic<int>& out) -> asio::awaitable<void> {
      out = (co_await tx.send(2)) ? 1 : 0;
    }(tx, outcome));
    co_await sleep_for(10ms);
    rx.close();
    co_await tasks.join_next();
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(tx.try_send(3), TrySend::closed);
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(co_await rx.receive(), 1) << "what was queued before the close is still delivered";
    EXPECT_EQ(co_await rx.receive(), std::nullopt);
  }());
  run([]() -> asio::awaitable<void> {
    auto [tx, rx] = make_channel<int>(1);
    { auto gone = std::move(rx); }
    EXPECT_FALSE(co_await tx.send(1));
  }());
}

TEST(Channel, ARacedReceiveThatLosesLosesNoValue) {
  run([]() -> asio::awaitable<void> {
    auto [tx, rx] = make_channel<int>(8);
    // Each round abandons a receive on an empty channel and then sends. If the abandoned receive
    // still took a value, the next one would time out or yield a later number.
    for (int round = 0; round < 50; ++round) {
      auto lost = co_await with_timeout(1ms, rx.receive());
      EXPECT_FALSE(lost.has_value());
      EXPECT_EQ(tx.try_send(round), TrySend::sent);
      auto got = co_await with_timeout(10s, rx.receive());
      EXPECT_EQ(got.value(), round);
    }
  }());
}

TEST(Channel, UnboundedChannelsNeverHoldTheSenderBack) {
  auto [tx, rx] = make_unbounded_channel<int>();
  // ASSERT_EQ stops at the first failure instead of reporting thousands. It returns from the
  // function, which a coroutine body wouldn't allow, but this test is a plain function.
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(tx.try_send(i), TrySend::sent);
  EXPECT_EQ(rx.size(), 10000u);
  EXPECT_EQ(rx.try_receive(), 0);
}

TEST(Watch, ReceiversSeeTheLatestValueAndTheEndOfTheSender) {
  run([]() -> asio::awaitable<void> {
    auto [tx, rx] = make_watch<std::string>("off");
    // Subscribed before either send, this receiver keeps its own record of what it has seen: rx
    // taking note of "on" doesn't use up the change for late.
    auto late = tx.subscribe();
    EXPECT_EQ(rx.borrow(), "off");
    tx.send("starting");
    tx.send("on");
    EXPECT_TRUE(co_await rx.changed());
    EXPECT_EQ(rx.borrow(), "on") << "intermediate values may be skipped";
    auto waited = co_await with_timeout(10ms, rx.changed());
    EXPECT_FALSE(waited.has_value()) << "nothing new since the last change";
    EXPECT_TRUE(co_await late.changed());
    { auto gone = std::move(tx); }
    EXPECT_FALSE(co_await rx.changed());
  }());
}

}  // namespace
}  // namespace tarno::runtime
