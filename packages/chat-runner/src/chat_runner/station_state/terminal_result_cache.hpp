#pragma once

// Makes each idempotency key run at most once. Admission reserves the key before the action
// runs; the action's signed terminal result is stored under it when it ends. A repeated
// delivery gets the stored result again, a key reserved but never finished (the Station
// stopped in between) is reported as of unknown effect, and a key reused for other action
// content is refused.
//
// On disk: the snapshot "<stem>.terminal-results" and the journals
// "<stem>.terminal-results.journal.<n>" beside it. Every change is one record appended to the
// current journal and flushed before it takes effect in memory (a read-only action's reservation
// is written, and flushed with its result); a failed append is cut off again and leaves memory as
// it was. When the journals outgrow the snapshot, a new snapshot is written
// in the background (temporary file, flush, rename, folder flush) while changes go on into a new
// journal. Memory holds only the index: a replay reads its result back from disk.
//
// A start reads and checks the snapshot and every journal it leaves out before it removes
// anything; damage (a record or header that fails its checksum, a journal missing from the run)
// fails the load with the file named. It then removes what a stopped fold left behind and folds
// the journals itself if they have outgrown the snapshot.
//
// Entries are kept until 7 days past their expiry, within a disk budget: a new record that does
// not fit first removes the entries past their expiry, oldest first.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>

#include "chat_runner/runner_error.hpp"
#include "chat_runner/station_state/terminal_cache_records.hpp"
#include "core/action/action_envelope.hpp"
#include "core/action_result/action_result.hpp"

namespace tarno::chat_runner::station_state {

inline constexpr std::int64_t kTerminalRetentionMs = 604'800'000;  // 7 days past expiry

struct TerminalCacheLimits {
  // The records of the retained entries (what a snapshot holds); the journals add at most
  // about as much again before they are folded into a new snapshot.
  std::uint64_t disk_budget_bytes = std::uint64_t{1} << 30;
  // Journals smaller than this are not folded into a snapshot, however small that is.
  std::uint64_t min_compaction_bytes = std::uint64_t{4} << 20;
};

struct Reserved {
  bool operator==(const Reserved&) const = default;
};
struct UnknownEffect {
  std::int64_t stored_at_ms = 0;  // of the earlier reservation
  bool operator==(const UnknownEffect&) const = default;
};
struct Replay {
  core::ActionResult result;
  bool operator==(const Replay&) const = default;
};
// A new key that `may_run` turned away: nothing was written.
struct Busy {
  bool operator==(const Busy&) const = default;
};
using BeginOutcome = std::variant<Reserved, UnknownEffect, Replay, Busy>;

class TerminalResultCache {
 public:
  // A missing snapshot is an empty one; a file of version 1 or 2 is replaced by a snapshot.
  static std::expected<TerminalResultCache, RunnerError> load(
      const std::filesystem::path& state_path, TerminalCacheLimits limits = {});

  TerminalResultCache(TerminalResultCache&& other) noexcept;
  ~TerminalResultCache();

  // `may_run`, when given, is asked (under the cache's lock, before anything is written) only
  // for a key that would be newly reserved, that is, for an action that would run.
  std::expected<BeginOutcome, RunnerError> begin(std::string_view key,
                                                 const core::ActionEnvelope& envelope,
                                                 std::int64_t now_ms,
                                                 const std::function<bool()>& may_run = {});
  std::expected<void, RunnerError> insert(std::string_view key,
                                          const core::ActionEnvelope& envelope,
                                          const core::ActionResult& result, std::int64_t now_ms);

  // Folds the journals into a new snapshot now (after one running in the background).
  std::expected<void, RunnerError> compact();

  // The cache's one lock: every lookup and change holds it, including its file write.
  std::unique_lock<std::mutex> get() const;

  const std::filesystem::path& path() const;
  // Every entry, results read from disk.
  std::expected<TerminalCacheFile, RunnerError> snapshot() const;
  std::size_t size() const;

  struct State;

 private:
  explicit TerminalResultCache(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tarno::chat_runner::station_state
