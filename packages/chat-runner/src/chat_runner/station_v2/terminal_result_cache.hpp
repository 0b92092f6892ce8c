#pragma once

// Makes each idempotency key run at most once. Admission reserves the key before the action
// runs; the action's signed terminal result is stored under it when it ends. A repeated
// delivery gets the stored result again, a key reserved but never finished (the Station
// stopped in between) is reported as of unknown effect, and a key reused for other action
// content is refused. Every change reaches "<stem>.terminal-results" before memory: a failed
// write leaves memory as it was, and the file is replaced whole, so a crash keeps the old cache.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "chat_runner/runner_error.hpp"
#include "core/action/action_envelope.hpp"
#include "core/action_result/action_result.hpp"
#include "core/domain/content_hash.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::station_v2 {

inline constexpr std::size_t kMaxTerminalEntries = 4096;
inline constexpr std::int64_t kTerminalRetentionMs = 604'800'000;  // 7 days past expiry

struct TerminalCacheEntry {
  std::int64_t stored_at_ms = 0;
  std::optional<core::ContentHash> action_hash;
  std::optional<std::int64_t> expires_at_ms;
  std::optional<core::ActionResult> result;  // none while only reserved
  bool operator==(const TerminalCacheEntry&) const = default;
};
TARNO_JSON_DECLARE(TerminalCacheEntry);

struct TerminalCacheFile {
  static constexpr std::uint16_t kVersion = 2;
  std::uint16_t version = kVersion;                   // 1 and 2 are read
  std::map<std::string, TerminalCacheEntry> entries;  // by idempotency key
  bool operator==(const TerminalCacheFile&) const = default;
};
TARNO_JSON_DECLARE(TerminalCacheFile);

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
using BeginOutcome = std::variant<Reserved, UnknownEffect, Replay>;

class TerminalResultCache {
 public:
  // "<stem>.terminal-results" beside the state file; a missing file is an empty cache.
  static std::expected<TerminalResultCache, RunnerError> load(
      const std::filesystem::path& state_path);

  TerminalResultCache(TerminalResultCache&& other) noexcept;

  std::expected<BeginOutcome, RunnerError> begin(std::string_view key,
                                                 const core::ActionEnvelope& envelope,
                                                 std::int64_t now_ms);
  std::expected<void, RunnerError> insert(std::string_view key,
                                          const core::ActionEnvelope& envelope,
                                          const core::ActionResult& result, std::int64_t now_ms);
  std::expected<void, RunnerError> persist(const TerminalCacheFile& file) const;

  const std::filesystem::path& path() const { return path_; }
  TerminalCacheFile snapshot() const;

 private:
  TerminalResultCache(std::filesystem::path path, TerminalCacheFile file);
  // Writes `file` and makes it the memory's, under the lock; see persist for the errors.
  std::expected<void, RunnerError> commit(TerminalCacheFile file);

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  TerminalCacheFile file_;
};

}  // namespace tarno::chat_runner::station_v2
