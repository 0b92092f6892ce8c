#pragma once

// The terminal-result cache in memory: per idempotency key what deciding on a delivery needs
// (the owner's action hash, the expiry, the result's hash) and where its record lies on disk,
// never the result itself. Entries are also ordered by expiry, so the oldest is found at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/domain/content_hash.hpp"

namespace tarno::chat_runner::station_state {

// A record line in the snapshot (file 0) or in journal `file`.
struct RecordPlace {
  std::uint64_t file = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool operator==(const RecordPlace&) const = default;
};

struct IndexedEntry {
  std::int64_t stored_at_ms = 0;
  std::optional<std::int64_t> expires_at_ms;
  std::optional<core::ContentHash> owner;        // the action_hash, else the result's
  std::optional<core::ContentHash> result_hash;  // present once finished
  RecordPlace place;

  // When the entry expires (its expires_at_ms, else its stored_at_ms).
  std::int64_t expiry() const { return expires_at_ms.value_or(stored_at_ms); }
  bool operator==(const IndexedEntry&) const = default;
};

class TerminalIndex {
 public:
  TerminalIndex() = default;
  TerminalIndex(TerminalIndex&&) noexcept;
  TerminalIndex& operator=(TerminalIndex&&) noexcept;
  TerminalIndex(const TerminalIndex&) = delete;
  TerminalIndex& operator=(const TerminalIndex&) = delete;

  const IndexedEntry* find(std::string_view key) const;
  void put(std::string_view key, IndexedEntry entry);
  void remove(std::string_view key);

  std::size_t size() const { return entries_.size(); }
  // The bytes of the records the entries lie in: what a snapshot of them takes.
  std::uint64_t live_bytes() const { return live_bytes_; }

  // Keys by expiry, oldest first, while `visit` returns true.
  void by_expiry(const std::function<bool(std::string_view, const IndexedEntry&)>& visit) const;
  void each(const std::function<void(std::string_view, const IndexedEntry&)>& visit) const;
  // Moves every entry's place through `move`.
  void relocate(const std::function<RecordPlace(std::string_view, const RecordPlace&)>& move);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  // Node-based: the views in `by_expiry_` stay valid while their entry exists.
  std::unordered_map<std::string, IndexedEntry, Hash, std::equal_to<>> entries_;
  std::set<std::pair<std::int64_t, std::string_view>> by_expiry_;
  std::uint64_t live_bytes_ = 0;
};

}  // namespace tarno::chat_runner::station_state
