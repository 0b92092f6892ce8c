// A Station killed while it saves its terminal-result cache must find every result it had
// stored at its next start: the old cache or the new one, never a torn or missing file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "chat_runner/station_v2/terminal_result_cache.hpp"
#include "temp_folder.hpp"
#include "terminal_cache_fixture.hpp"

namespace tarno::chat_runner::station_v2 {
namespace {

std::string key_of(int round, int i) {
  return "r" + std::to_string(round) + "-" + std::to_string(i);
}

TEST(TerminalResultCacheKill, AKilledSaveNeverLosesAStoredResult) {
  constexpr int kRounds = 12;
  // A killed process loses nothing that reached the page cache: a memory-backed folder keeps
  // the rounds quick without changing what is tested.
  const std::filesystem::path memory = "/dev/shm";
  testing::TempFolder dir(
      std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path());
  const auto state_path = dir / "state" / "runner-token";

  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 40'000);

  std::vector<std::string> stored;  // keys the children reported finished, every round
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(done[0]);
      auto cache = TerminalResultCache::load(state_path);
      if (!cache) ::_exit(1);
      const char ready = 0;
      if (::write(done[1], &ready, 1) != 1) ::_exit(1);
      for (int i = 0;; ++i) {
        const auto key = key_of(round, i);
        const auto envelope = testing::envelope_for(key, round * 1000 + i);
        if (!cache->begin(key, envelope, testing::af::kNow)) ::_exit(1);
        if (!cache->insert(key, envelope, testing::result_for(envelope), testing::af::kNow))
          ::_exit(1);
        const char one = 1;  // reported only once the result is saved
        if (::write(done[1], &one, 1) != 1) ::_exit(1);
      }
    }
    ::close(done[1]);
    // Ready, then the first save of the round: the kill falls on a later one.
    char first[2] = {};
    for (std::size_t got = 0; got < sizeof first;) {
      const auto n = ::read(done[0], first + got, sizeof first - got);
      ASSERT_GT(n, 0) << "the writer stopped before its first save";
      got += static_cast<std::size_t>(n);
    }
    int finished = 0;
    stored.push_back(key_of(round, finished++));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: status " << status;
    char reports[4096];
    for (ssize_t n; (n = ::read(done[0], reports, sizeof reports)) > 0;)
      for (ssize_t i = 0; i < n; ++i) stored.push_back(key_of(round, finished++));
    ::close(done[0]);

    auto loaded = TerminalResultCache::load(state_path);
    ASSERT_TRUE(loaded) << loaded.error().message;
    const auto file = loaded->snapshot();
    for (const auto& key : stored) {
      const auto found = file.entries.find(key);
      ASSERT_NE(found, file.entries.end()) << key << " was lost";
      ASSERT_TRUE(found->second.result) << key << " lost its result";
    }
  }
  std::cout << "completed result saves: " << stored.size() << "\n";
}

}  // namespace
}  // namespace tarno::chat_runner::station_v2
