// The process-wide deep-link queue: equal intents wait once, rejections always; the oldest entry
// makes room; a wake-up given while nobody waits is kept once; start-up arguments are taken
// only with the exact "tarno:" prefix.

#include "desktop/desktop_intent/intent_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_intent/deep_link.hpp"

namespace tarno::desktop::desktop_intent {
namespace intent_queue_test {

std::string passage_link(int n) {
  char id[37];
  std::snprintf(id, sizeof id, "3f2e1d0c-9b8a-4765-8432-%012x", n + 1);
  return std::string("tarno://passages/") + id;
}

std::vector<PendingDesktopEvent> drain() {
  std::vector<PendingDesktopEvent> out;
  while (auto entry = take_pending()) out.push_back(std::move(*entry));
  return out;
}

// Whether a wait started now completes without a further signal.
bool wake_up_pending() {
  bool woke = false;
  auto wait = wait_for_pending();
  wait.then([&](reactive::Done) { woke = true; });
  if (!woke) wait.cancel();
  return woke;
}

class IntentQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    drain();
    (void)wake_up_pending();
  }
  void TearDown() override { SetUp(); }
};

PendingDesktopEvent intent_of(const std::string& link) {
  return PendingDesktopEvent(std::in_place_index<0>, parse_deep_link(link).value());
}

TEST_F(IntentQueue, AnEqualIntentWaitsOnceARejectionEveryTime) {
  enqueue_url(passage_link(1));
  enqueue_url(passage_link(1));
  enqueue_url("tarno://nowhere");
  enqueue_url("tarno://nowhere");
  const auto entries = drain();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], intent_of(passage_link(1)));
  EXPECT_EQ(entries[1], PendingDesktopEvent(Rejected{5}));
  EXPECT_EQ(entries[2], PendingDesktopEvent(Rejected{5}));
}

TEST_F(IntentQueue, KeepsTheNewestSixteen) {
  for (int i = 0; i < 20; ++i) enqueue_url(passage_link(i));
  const auto entries = drain();
  ASSERT_EQ(entries.size(), max_pending);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i], intent_of(passage_link(static_cast<int>(i) + 4)));
  }
}

TEST_F(IntentQueue, ADroppedDuplicateGivesNoWakeUpAndWakeUpsDoNotPileUp) {
  EXPECT_FALSE(wake_up_pending());
  enqueue_url(passage_link(1));
  enqueue_url(passage_link(2));
  EXPECT_TRUE(wake_up_pending());
  EXPECT_FALSE(wake_up_pending());  // two signals while nobody waited are kept as one
  enqueue_url(passage_link(1));     // equal to a waiting one: dropped, no signal
  EXPECT_FALSE(wake_up_pending());
  EXPECT_EQ(drain().size(), 2u);
}

TEST_F(IntentQueue, AWaiterIsWokenByTheNextLink) {
  bool woke = false;
  auto wait = wait_for_pending();
  wait.then([&](reactive::Done) { woke = true; });
  EXPECT_FALSE(woke);
  std::thread([] { enqueue_url(passage_link(7)); }).join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(wake_up_pending());
}

TEST_F(IntentQueue, AWaiterThatGaveUpDoesNotSwallowTheSignal) {
  auto abandoned = wait_for_pending();
  abandoned.cancel();
  enqueue_url(passage_link(3));
  EXPECT_TRUE(wake_up_pending());
}

TEST_F(IntentQueue, StartUpArgumentsWithTheExactPrefix) {
  const std::string passage = passage_link(9);
  const std::string capitals = "TARNO" + passage.substr(5);
  const std::vector<const char*> argv{"tarno-chat", "--verbose", passage.c_str(),
                                      capitals.c_str(), "tarno", "tarno:", "tarno:\xff", " tarno://x"};
  capture_startup_arguments(static_cast<int>(argv.size()), argv.data());
  const auto entries = drain();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], intent_of(passage));
  EXPECT_EQ(entries[1], PendingDesktopEvent(Rejected{5}));  // "tarno:" alone has no host
  // Through enqueue_url the capitals are fine: only the start-up prefix test is exact.
  enqueue_url(capitals);
  EXPECT_EQ(drain().at(0), intent_of(passage));
}

TEST_F(IntentQueue, WritersOnSeveralThreads) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 50; ++i) enqueue_url(passage_link(t * 100 + i));
    });
  }
  std::size_t taken = 0;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    while (!done) taken += drain().size();
  });
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  taken += drain().size();
  EXPECT_GE(taken, max_pending);
  EXPECT_LE(taken, 200u);
}

TEST(PairingCode, IsWipedFromTheBufferItLeaves) {
  std::string secret(40, 'K');  // on the heap: the buffer outlives clear()
  const char* buffer = secret.data();
  const std::size_t capacity = secret.capacity();
  wipe(secret);
  ASSERT_EQ(secret.data(), buffer);
  EXPECT_TRUE(secret.empty());
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << i;
}

TEST(PairingCode, AMovedFromIntentLeavesNothingBehind) {
  std::optional<PairingIntent> first;
  first.emplace(core::Uuid::new_v4(), "ABCDE-FGHJK");
  const char* buffer = first->code.data();  // short: inside the object
  const PairingIntent second(std::move(*first));
  first.reset();
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(buffer[i], '\0') << i;
  EXPECT_EQ(second.code, "ABCDE-FGHJK");
}

}  // namespace intent_queue_test
}  // namespace tarno::desktop::desktop_intent
