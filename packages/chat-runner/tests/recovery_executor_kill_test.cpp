// A Station killed while it carries out a recovery command must never carry it out again: at
// the next start the redelivered command finds no claim (the run never began), the stored
// result, or a claim without result, which halts the executor without touching a file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "recovery_executor_fixture.hpp"

namespace tarno::chat_runner::recovery_executor {
namespace {

namespace rf = testing::rf;
using recovery::RecoveryCommandCacheState;

// Two hundred trials, shared out over two cases: a trial (the station's set-up, the fork of
// this sanitized process, the run and the restart) takes about a fifth of a second on a loaded
// machine, and each case should be short enough to run on its own.
class RecoveryExecutorKill : public ::testing::TestWithParam<int> {};

TEST_P(RecoveryExecutorKill, AKilledRunIsNeverRunAgain) {
  constexpr int kTrials = 100;
  const std::filesystem::path memory = "/dev/shm";
  const auto base =
      std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  testing::TempFolder keys(base);
  const auto identity = testing::RecoveryStation::load_identity(keys.path());

  // One run to completion tells how long a run takes in a child; the kills fall within that.
  std::int64_t run_us = 0;

  int absent = 0, unfinished = 0, completed = 0;
  for (int trial = -1; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const bool calibrating = trial < 0;
    testing::TempFolder root(base), state(base);
    testing::RecoveryStation station(root.path(), state.path(), identity);
    const auto signed_command = station.command_for(station.journal_write("original", "changed"));
    const auto command = station.authorize(signed_command);
    const auto now = std::make_shared<std::atomic<std::int64_t>>(rf::kIssuedAt + 1000);
    const auto path = root / "docs" / "a.txt";

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      const auto executor = station.executor(now);
      // A forked child pays for its first writes to shared pages; a read of the same records
      // pays most of that before the run, so the kills spread over the run itself.
      if (!station.vault->inspect_recovery_command(signed_command.command)) ::_exit(1);
      if (!station.vault->load_preimage_for_target(
              command, command.command().targets[0].journal_entry_id, now->load()))
        ::_exit(1);
      const char one = 1;
      if (::write(ready[1], &one, 1) != 1) ::_exit(1);
      if (!executor->execute(command)) ::_exit(1);
      if (::write(ready[1], &one, 1) != 1) ::_exit(1);
      ::pause();  // the kill may also fall after the run
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    if (calibrating) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the run failed";
      run_us = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
    } else {
      std::uniform_int_distribution<std::int64_t> delay_us(0, run_us + run_us / 8);
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    }
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run failed on its own: status " << status;

    // The restart: a new executor meets the redelivered command.
    const auto restarted = station.executor(now);
    const auto found = station.vault->inspect_recovery_command(signed_command.command);
    ASSERT_TRUE(found) << found.error();
    if (calibrating) {
      ASSERT_EQ(*found, RecoveryCommandCacheState::Completed);
      continue;
    }
    switch (*found) {
      case RecoveryCommandCacheState::Absent: {
        ++absent;
        ASSERT_EQ(testing::read_file(path), "changed");
        const auto result = restarted->execute(command);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->result.outcomes.at(0).status, core::RecoveryEntryStatus::Restored);
        EXPECT_EQ(testing::read_file(path), "original");
        break;
      }
      case RecoveryCommandCacheState::Unfinished: {
        ++unfinished;
        const auto before = testing::read_file(path);
        EXPECT_EQ(restarted->execute(command).error(),
                  RecoveryExecutorError::ReservationUnfinished{});
        EXPECT_TRUE(restarted->halted());
        EXPECT_EQ(restarted->execute(command).error(), RecoveryExecutorError::Halted{});
        EXPECT_EQ(testing::read_file(path), before);
        break;
      }
      case RecoveryCommandCacheState::Completed: {
        ++completed;
        ASSERT_EQ(testing::read_file(path), "original");
        testing::write_file(path, "changed");  // a second run would restore this again
        const auto result = restarted->execute(command);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->result.outcomes.at(0).status, core::RecoveryEntryStatus::Restored);
        EXPECT_EQ(testing::read_file(path), "changed");
        EXPECT_FALSE(restarted->halted());
        break;
      }
    }
    if (HasFatalFailure()) return;
  }
  std::cout << "a run takes " << run_us << " us; runs killed before the claim: " << absent
            << ", between claim and result: " << unfinished << ", after the result: " << completed
            << "\n";
}

INSTANTIATE_TEST_SUITE_P(Halves, RecoveryExecutorKill, ::testing::Values(0, 1));

}  // namespace
}  // namespace tarno::chat_runner::recovery_executor
