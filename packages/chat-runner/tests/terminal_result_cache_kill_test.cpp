// A Station killed while it changes its terminal-result cache (appending a reservation or a
// result, removing expired entries, or folding its journals into a snapshot in the background)
// must find at its next start every change that had returned, nothing torn read as valid, and
// every stored result replayed byte for byte.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "chat_runner/station_state/terminal_result_cache.hpp"
#include "files.hpp"
#include "json/write.hpp"
#include "kill_zygote.hpp"
#include "temp_folder.hpp"
#include "terminal_cache_fixture.hpp"

namespace tarno::chat_runner::station_state {
namespace {

constexpr std::int64_t kDay = 86'400'000;
// The changes a child makes at most; prepared before the children start, so that the kill lands
// among changes rather than in signing.
constexpr std::uint32_t kChanges = 16;

// How the children's caches are set up and how far apart in time their rounds are.
struct KillCase {
  TerminalCacheLimits limits;
  std::int64_t round_step_ms;
  // How many rounds in turn meet what the one before left in a folder before a new one starts.
  std::uint32_t rounds_per_folder;
};

std::string key_of(std::uint32_t round, std::uint32_t i) {
  return "r" + std::to_string(round) + "-" + std::to_string(i);
}

std::int64_t now_of(const KillCase& c, std::uint32_t round) {
  return testing::af::kNow + round * c.round_step_ms;
}

core::ActionEnvelope envelope_of(const KillCase& c, std::uint32_t round, std::uint32_t i) {
  return testing::envelope_for(key_of(round, i), static_cast<int>(round * 100'000 + i),
                               now_of(c, round) - 1'000);
}

// The changes each round makes, built once before the children start: signing them is the test's
// own work, and in every child and again in the checks it cost more than the changes themselves.
using Change = std::pair<core::ActionEnvelope, core::ActionResult>;
using Changes = std::vector<std::vector<Change>>;  // by round, then by key

Changes changes_of(const KillCase& c, std::uint32_t kills) {
  Changes out(kills);
  for (std::uint32_t round = 0; round < kills; ++round)
    for (std::uint32_t i = 0; i < kChanges; ++i) {
      auto envelope = envelope_of(c, round, i);
      auto result = testing::result_for(envelope);
      out[round].emplace_back(std::move(envelope), std::move(result));
    }
  return out;
}

// Reserves and finishes keys one after another, reporting "b" once a reservation returned and
// "i" once its result is stored, until killed.
[[noreturn]] void change_until_killed(const KillCase& c, const std::filesystem::path& state_path,
                                      std::uint32_t round, const std::vector<Change>& changes,
                                      int reports) {
  auto cache = TerminalResultCache::load(state_path, c.limits);
  if (!cache) ::_exit(2);
  if (::write(reports, "r", 1) != 1) ::_exit(3);
  for (std::uint32_t i = 0; i < kChanges; ++i) {
    const auto& [envelope, result] = changes[i];
    const auto key = key_of(round, i);
    const auto begun = cache->begin(key, envelope, now_of(c, round));
    if (!begun || !std::holds_alternative<Reserved>(*begun)) ::_exit(4);
    if (::write(reports, "b", 1) != 1) ::_exit(3);
    if (!cache->insert(key, envelope, result, now_of(c, round))) ::_exit(5);
    if (::write(reports, "i", 1) != 1) ::_exit(3);
  }
  while (true) ::pause();
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// What the reload of the round's folder must show, from what the child reported.
void check_round(const KillCase& c, const std::filesystem::path& state_path, std::uint32_t round,
                 const std::vector<Change>& changes, const std::string& reports) {
  const auto begun = static_cast<std::uint32_t>(std::ranges::count(reports, 'b'));
  const auto finished = static_cast<std::uint32_t>(std::ranges::count(reports, 'i'));
  auto cache = TerminalResultCache::load(state_path, c.limits);
  ASSERT_TRUE(cache) << cache.error().message;
  // However often a fold was cut short before, the start removed what it left and folded what
  // had outgrown the snapshot: a journal or two and no temporary file, whatever the kills. (A
  // child killed before its first change made no folder.)
  const auto folder = state_path.parent_path();
  if (std::filesystem::exists(folder)) {
    std::size_t journals = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      const auto name = item.path().filename().string();
      if (!name.starts_with(".") && name.find(".journal.") != std::string::npos) ++journals;
    }
    ASSERT_LE(journals, 2u);
    ASSERT_EQ(testing::temporary_files(folder), std::vector<std::string>{});
  }
  const auto all = cache->snapshot();
  ASSERT_TRUE(all) << all.error().message;

  // Of this round, only the keys it reserved, and perhaps the one it was reserving, each as it
  // was written.
  std::uint32_t present = 0;
  for (const auto& [key, entry] : all->entries) {
    if (!key.starts_with("r" + std::to_string(round) + "-")) continue;
    ++present;
    const auto i = static_cast<std::uint32_t>(std::stoul(key.substr(key.find('-') + 1)));
    ASSERT_LE(i, begun) << key;
    ASSERT_LT(i, kChanges) << key;
    const auto& [envelope, result] = changes[i];
    ASSERT_EQ(entry.action_hash, envelope.action_hash) << key;
    if (entry.result) {
      ASSERT_EQ(json::to_text(*entry.result).value(), json::to_text(result).value()) << key;
    }
  }
  ASSERT_LE(present, begun + 1);

  // Every change that returned is there; replays give the stored result byte for byte.
  for (std::uint32_t i = 0; i < begun; ++i) {
    const auto& [envelope, result] = changes.at(i);
    const auto answer = cache->begin(key_of(round, i), envelope, now_of(c, round));
    ASSERT_TRUE(answer) << key_of(round, i) << ": " << answer.error().message;
    if (i < finished) {
      const auto* replay = std::get_if<Replay>(&*answer);
      ASSERT_TRUE(replay) << key_of(round, i) << " lost its result";
      ASSERT_EQ(json::to_text(replay->result).value(), json::to_text(result).value());
    } else {
      // Reserved; its result was being stored when the kill came.
      ASSERT_FALSE(std::holds_alternative<Reserved>(*answer)) << key_of(round, i) << " was lost";
    }
  }
}

// Kills `kills` children, each changing the cache of its own folder after a random delay.
void kill_rounds(const KillCase& c, std::uint32_t kills) {
  // Children run in batches, one folder each, so that their start and teardown (costly under
  // the address sanitizer) overlap.
  constexpr std::uint32_t kBatch = 4;
  // A killed process loses nothing that reached the page cache: a memory-backed folder keeps
  // the rounds quick without changing what is tested.
  const std::filesystem::path memory = "/dev/shm";
  testing::TempFolder dir(
      std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path());
  const auto state_of = [&](std::uint32_t round) {
    return dir /
           ("lane-" + std::to_string(round % kBatch) + "-" +
            std::to_string(round / (kBatch * c.rounds_per_folder))) /
           "runner-token";
  };

  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 8'000);

  const auto changes = changes_of(c, kills);
  testing::KillZygote zygote([&](std::uint32_t round, int reports) {
    change_until_killed(c, state_of(round), round, changes[round], reports);
  });
  std::uint64_t begun = 0, finished = 0;
  for (std::uint32_t first = 0; first < kills; first += kBatch) {
    struct Child {
      std::uint32_t round;
      pid_t pid;
      int reports;
    };
    std::vector<Child> children;
    for (std::uint32_t round = first; round < std::min(first + kBatch, kills); ++round) {
      const auto started = zygote.start(round);
      ASSERT_TRUE(started) << started.error();
      children.push_back({round, started->pid, started->reports});
    }
    for (const auto& child : children) {
      char ready = 0;
      ASSERT_EQ(::read(child.reports, &ready, 1), 1) << "the child did not load its cache";
    }
    for (const auto& child : children) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      ::kill(child.pid, SIGKILL);
    }
    for (const auto& child : children) {
      SCOPED_TRACE("round " + std::to_string(child.round));
      const auto status = zygote.reap(child.pid);
      ASSERT_TRUE(status) << status.error();
      const auto reports = read_all(child.reports);
      ::close(child.reports);
      ASSERT_TRUE(WIFSIGNALED(*status)) << "the child failed on its own: status " << *status;
      begun += static_cast<std::uint64_t>(std::ranges::count(reports, 'b'));
      finished += static_cast<std::uint64_t>(std::ranges::count(reports, 'i'));
      check_round(c, state_of(child.round), child.round, changes[child.round], reports);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  std::cout << "reservations " << begun << ", results " << finished << " before " << kills
            << " kills\n";
}

// The thousand kills are shared out over four cases, each short enough to run on its own.
constexpr std::uint32_t kKillsPerCase = 250;
constexpr std::uint64_t kNoFolding = std::uint64_t{1} << 40;

// Where the journals are folded, one folder takes every round of its lane: what a start finds
// stays bounded however many kills came before.
constexpr std::uint32_t kEveryRound = kKillsPerCase;

// Each round acts eight days after the one before on its folder, so its first reservation
// sweeps what that round left. A journal never folded grows with every round, so a new folder
// starts every eight rounds, lest reloading it (in every child and every check) grow too.
TEST(TerminalResultCacheKill, KilledAppendsLoseNothingCompleteAndLeaveNothingTornValid) {
  kill_rounds({{std::uint64_t{1} << 30, kNoFolding}, 8 * kDay, 8}, kKillsPerCase);
}

// Journals folded into a snapshot every few dozen changes, in the background: kills land in
// the folding too.
TEST(TerminalResultCacheKill, KilledWhileFoldingLoseNothing) {
  kill_rounds({{std::uint64_t{1} << 30, 8 << 10}, 8 * kDay, kEveryRound}, kKillsPerCase);
}

// Folded after nearly every change.
TEST(TerminalResultCacheKill, KilledWhileFoldingOftenLoseNothing) {
  kill_rounds({{std::uint64_t{1} << 30, 1 << 10}, 8 * kDay, kEveryRound}, kKillsPerCase);
}

// Rounds a day apart and a budget a round's changes nearly fill: new reservations remove the
// expired entries of earlier rounds in the same append.
TEST(TerminalResultCacheKill, KilledWhileMakingRoomLoseNothing) {
  kill_rounds({{24 << 10, 16 << 10}, kDay, kEveryRound}, kKillsPerCase);
}

}  // namespace
}  // namespace tarno::chat_runner::station_state
