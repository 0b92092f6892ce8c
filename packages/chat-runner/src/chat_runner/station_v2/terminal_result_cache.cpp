/*
 * Keeps a persistent map from idempotency key to the action that claimed it and, once known, its
 * result. begin reserves a key before the action runs and insert later fills in the result; both
 * look the key up first and refuse it if its entry belongs to another action hash. Changes are
 * made on a copy of the map, which commit writes to disk and then puts in place of the one in
 * memory. One mutex covers lookup, change and write together, so two callers cannot both reserve
 * the same key.
 */
#include "chat_runner/station_v2/terminal_result_cache.hpp"

#include <limits>
#include <utility>

#include "chat_runner/lib/state_paths.hpp"
#include "chat_runner/tunnel/private_file.hpp"
#include "json/read.hpp"
#include "json/record.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner::station_v2 {
namespace {

// These names are the format on disk, so changing one affects caches already written. Absent
// optional fields are left out of the text, and an entry without a result stands for a bare
// reservation.
constexpr auto kEntry = json::record<TerminalCacheEntry>(
    "struct TerminalCacheEntry", json::field("stored_at_ms", &TerminalCacheEntry::stored_at_ms),
    json::field("action_hash", &TerminalCacheEntry::action_hash, json::omit_if_none),
    json::field("expires_at_ms", &TerminalCacheEntry::expires_at_ms, json::omit_if_none),
    json::field("result", &TerminalCacheEntry::result, json::omit_if_none));

constexpr auto kFile = json::record<TerminalCacheFile>(
    "struct TerminalCacheFile", json::field("version", &TerminalCacheFile::version),
    json::field("entries", &TerminalCacheFile::entries));

RunnerError with_context(std::string_view context, std::string_view error) {
  return RunnerError{std::string(context) + ": " + std::string(error)};
}

std::unexpected<RunnerError> refuse(std::string_view message) {
  return std::unexpected(RunnerError{std::string(message)});
}

// The hash of the action that owns the key: the entry's own, else its result's.
std::optional<core::ContentHash> owner_hash(const TerminalCacheEntry& entry) {
  if (entry.action_hash) return entry.action_hash;
  if (entry.result) return entry.result->result.action_hash;
  // An entry with neither hash has no known owner; begin and insert treat that as a mismatch and
  // refuse the key.
  return std::nullopt;
}

// Retention counts from the action's expiry, or from the time of storing if there is none. From
// 1,000 the limit is 604,801,000, and the entry expires only at 604,801,001, since the comparison
// is strict. The sum is capped at the largest value, because signed overflow would be undefined.
bool expired(const TerminalCacheEntry& entry, std::int64_t now_ms) {
  const std::int64_t from = entry.expires_at_ms.value_or(entry.stored_at_ms);
  const std::int64_t until = from > std::numeric_limits<std::int64_t>::max() - kTerminalRetentionMs
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : from + kTerminalRetentionMs;
  return until < now_ms;
}

}  // namespace

TARNO_JSON_RECORD(TerminalCacheEntry, kEntry)
TARNO_JSON_RECORD(TerminalCacheFile, kFile)

TerminalResultCache::TerminalResultCache(std::filesystem::path path, TerminalCacheFile file)
    : path_(std::move(path)), file_(std::move(file)) {}

// A mutex cannot be moved, so the new object gets its own and only path and contents move over.
// The other object's lock is not taken, so a move must happen before the cache is shared between
// threads.
TerminalResultCache::TerminalResultCache(TerminalResultCache&& other) noexcept
    : path_(std::move(other.path_)), file_(std::move(other.file_)) {}

std::expected<TerminalResultCache, RunnerError> TerminalResultCache::load(
    const std::filesystem::path& state_path) {
  auto path = state_sibling(state_path, "terminal-results");
  auto bytes = tunnel::read_private_file(path);
  if (!bytes)
    return std::unexpected(
        with_context("read Station terminal-result cache", bytes.error().message));
  TerminalCacheFile file;
  if (*bytes) {
    auto read = json::from_text<TerminalCacheFile>(**bytes);
    if (!read)
      return std::unexpected(
          with_context("read Station terminal-result cache", read.error().message));
    // An unknown version is an error and not an empty cache, since starting empty would forget
    // which keys were already used.
    if (read->version != 1 && read->version != 2)
      return refuse("unsupported Station terminal-result cache version");
    file = std::move(*read);
  }
  // Contents read as version 1 become version 2 in memory; the file itself changes only with the
  // next write.
  file.version = TerminalCacheFile::kVersion;
  return TerminalResultCache(std::move(path), std::move(file));
}

// Answers what to do with a delivery: Reserved lets it run, Replay returns the earlier result, and
// UnknownEffect means a reservation without a result, which includes an action still running.
std::expected<BeginOutcome, RunnerError> TerminalResultCache::begin(
    std::string_view key, const core::ActionEnvelope& envelope, std::int64_t now_ms) {
  const auto& intent = envelope.action.intent;
  if (key != intent.idempotency_key) return refuse("idempotency key differs from signed action");
  const std::lock_guard lock(mutex_);
  // The lookup comes before expired entries are removed, so a key past its retention still answers
  // as used until another reservation prunes it.
  if (const auto found = file_.entries.find(std::string(key)); found != file_.entries.end()) {
    const auto& entry = found->second;
    const auto owner = owner_hash(entry);
    if (!owner || *owner != envelope.action_hash)
      return refuse("idempotency key was reused for different action content");
    if (!entry.result) return UnknownEffect{entry.stored_at_ms};
    // A stored result is checked against the envelope at hand before it is replayed, so a matching
    // hash alone is not enough.
    if (auto valid = entry.result->validate_for_action(envelope); !valid)
      return std::unexpected(RunnerError{valid.error().message()});
    return Replay{*entry.result};
  }
  // Work on a copy lets a full cache or a failed write return without changing memory. Pruning
  // comes before the capacity check, so expired entries do not block a new key, while retained
  // ones are never evicted to make room.
  auto copy = file_;
  std::erase_if(copy.entries, [now_ms](const auto& item) { return expired(item.second, now_ms); });
  if (copy.entries.size() >= kMaxTerminalEntries)
    return refuse("Station terminal-result cache is full of retained action evidence");
  copy.entries.insert_or_assign(
      std::string(key),
      TerminalCacheEntry{now_ms, envelope.action_hash, intent.expires_at_ms, std::nullopt});
  if (auto written = commit(std::move(copy)); !written)
    return std::unexpected(std::move(written.error()));
  return Reserved{};
}

// Needs no earlier reservation: an unknown key gets a complete entry at once, and a reserved one
// is overwritten with its result.
std::expected<void, RunnerError> TerminalResultCache::insert(std::string_view key,
                                                             const core::ActionEnvelope& envelope,
                                                             const core::ActionResult& result,
                                                             std::int64_t now_ms) {
  if (auto valid = result.validate_for_action(envelope); !valid)
    return std::unexpected(RunnerError{valid.error().message()});
  const std::lock_guard lock(mutex_);
  if (const auto found = file_.entries.find(std::string(key)); found != file_.entries.end()) {
    const auto& entry = found->second;
    const auto owner = owner_hash(entry);
    if (!owner || *owner != envelope.action_hash)
      return refuse("idempotency key already belongs to different action content");
    if (entry.result) {
      // Storing the same result again succeeds without a write, so a caller may repeat the call; a
      // different result never replaces the first.
      if (entry.result->result_hash == result.result_hash) return {};
      return refuse("idempotency key already has a different terminal result");
    }
  }
  auto copy = file_;
  copy.entries.insert_or_assign(std::string(key),
                                TerminalCacheEntry{now_ms, envelope.action_hash,
                                                   envelope.action.intent.expires_at_ms, result});
  // Checked after the insertion, so filling in a reservation works at exactly 4096 entries, while
  // a new key that would make 4097 is refused.
  if (copy.entries.size() > kMaxTerminalEntries)
    return refuse("Station terminal-result cache capacity exceeded");
  return commit(std::move(copy));
}

// Writes the given contents without taking the lock or touching file_, so memory does not follow,
// and the next commit writes over them with a copy based on memory.
std::expected<void, RunnerError> TerminalResultCache::persist(const TerminalCacheFile& file) const {
  auto text = json::to_text(file);
  if (!text)
    return std::unexpected(with_context("serialize Station terminal cache", text.error().message));
  if (auto written = tunnel::persist_private_file(path_, *text); !written)
    return std::unexpected(
        with_context("persist Station terminal-result cache", written.error().message));
  return {};
}

// The caller must already hold mutex_; it is not recursive, so locking it here would deadlock.
std::expected<void, RunnerError> TerminalResultCache::commit(TerminalCacheFile file) {
  auto text = json::to_text(file);
  if (!text)
    return std::unexpected(with_context("serialize Station terminal cache", text.error().message));
  auto written = tunnel::persist_private_file(path_, *text);
  // A write whose folder flush failed after the rename is reported, but the file holds `file`:
  // the memory follows the file, so a repeat of a key answers as a restart would.
  if (written || written.error().replaced) file_ = std::move(file);
  if (!written)
    return std::unexpected(
        with_context("persist Station terminal-result cache", written.error().message));
  return {};
}

// Returns a copy made under the lock, so the caller can read it while other threads change the
// cache.
TerminalCacheFile TerminalResultCache::snapshot() const {
  const std::lock_guard lock(mutex_);
  return file_;
}

}  // namespace tarno::chat_runner::station_v2
