/*
 * Pins the numbers behind reconnecting and duplicate detection by direct calls, without a tunnel:
 * next_attempt turns an outcome into a count, backoff_delay turns that count into a wait, and
 * ReplayWindow bounds how many ids are remembered.
 */
#include <gtest/gtest.h>

#include "chat_runner/station_link/replay_window.hpp"
#include "chat_runner/station_link/run.hpp"

namespace tarno::chat_runner::station_link {
namespace {

using std::chrono::milliseconds;

TEST(Backoff, DoublesFromOneSecondToAMinuteWithoutAJitter) {
  // From 1 on the wait is 2^(attempt-1) seconds: 6 gives 32 s, and 7 would give 64 s but is held
  // at 60. The largest count shows that the doubling does not overflow.
  const std::pair<std::uint32_t, milliseconds> cases[] = {
      {0, milliseconds(1000)},  {1, milliseconds(1000)},  {2, milliseconds(2000)},
      {3, milliseconds(4000)},  {4, milliseconds(8000)},  {5, milliseconds(16000)},
      {6, milliseconds(32000)}, {7, milliseconds(60000)}, {8, milliseconds(60000)},
      {4294967295u, milliseconds(60000)}};
  for (const auto& [attempt, delay] : cases) EXPECT_EQ(backoff_delay(attempt), delay) << attempt;
}

TEST(Backoff, ASessionThatRanStartsTheWaitsAgain) {
  using enum ConnectionOutcome;
  // Three failures count 1, 2, 3. The ended session sets the count to 1, not 0, or the failure
  // after it would wait one second instead of two.
  const ConnectionOutcome outcomes[] = {Failed, Failed, Failed, SessionEnded, Failed};
  const milliseconds waits[] = {milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                milliseconds(1000), milliseconds(2000)};
  std::uint32_t attempt = 0;
  for (std::size_t i = 0; i < std::size(outcomes); ++i) {
    attempt = next_attempt(attempt, outcomes[i]);
    EXPECT_EQ(backoff_delay(attempt), waits[i]) << i;
  }
  EXPECT_EQ(next_attempt(4294967295u, Failed), 4294967295u);
  // Any code of 3 or above counts as a failure.
  EXPECT_EQ(next_attempt(2, static_cast<ConnectionOutcome>(9)), 3u);
}

TEST(ReplayWindow, RefusesADuplicateUntil4096NewerIdsPushedItOut) {
  ReplayWindow window;
  const auto first = core::Uuid::new_v4();
  EXPECT_TRUE(window.insert(first));
  EXPECT_FALSE(window.insert(first));
  for (std::size_t i = 0; i < ReplayWindow::kCapacity - 1; ++i)
    ASSERT_TRUE(window.insert(core::Uuid::new_v4()));
  // 4096 ids held: the first is still among them.
  EXPECT_FALSE(window.insert(first));
  // The 4097th id pushes out the oldest. That is `first`, although it was offered twice more, so a
  // refused duplicate does not renew its place.
  EXPECT_TRUE(window.insert(core::Uuid::new_v4()));
  EXPECT_TRUE(window.insert(first));
}

}  // namespace
}  // namespace tarno::chat_runner::station_link
