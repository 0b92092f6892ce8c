/*
 * Keeps a map from key to entry, a set of the same keys ordered by expiry, and a running total of
 * record sizes in step. A change first takes the old entry's share out of the set and the total,
 * then adds the new one.
 */
#include "chat_runner/station_state/terminal_cache_index.hpp"

namespace tarno::chat_runner::station_state {

// Moving the map hands over its nodes, so the views in the moved set still point at living keys.
TerminalIndex::TerminalIndex(TerminalIndex&&) noexcept = default;
TerminalIndex& TerminalIndex::operator=(TerminalIndex&&) noexcept = default;

const IndexedEntry* TerminalIndex::find(std::string_view key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

void TerminalIndex::put(std::string_view key, IndexedEntry entry) {
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    found = entries_.emplace(std::string(key), IndexedEntry{}).first;
  } else {
    // Looked up by the old expiry, so this must precede the overwrite below.
    by_expiry_.erase({found->second.expiry(), found->first});
    live_bytes_ -= found->second.place.size;
  }
  found->second = std::move(entry);
  by_expiry_.emplace(found->second.expiry(), found->first);
  live_bytes_ += found->second.place.size;
}

void TerminalIndex::remove(std::string_view key) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return;
  // The set's view lies in the map node, so it goes first.
  by_expiry_.erase({found->second.expiry(), found->first});
  live_bytes_ -= found->second.place.size;
  entries_.erase(found);
}

void TerminalIndex::by_expiry(
    const std::function<bool(std::string_view, const IndexedEntry&)>& visit) const {
  for (const auto& [expiry, key] : by_expiry_) {
    if (!visit(key, entries_.find(key)->second)) return;
  }
}

void TerminalIndex::each(
    const std::function<void(std::string_view, const IndexedEntry&)>& visit) const {
  for (const auto& [key, entry] : entries_) visit(key, entry);
}

void TerminalIndex::relocate(
    const std::function<RecordPlace(std::string_view, const RecordPlace&)>& move) {
  // Expiries do not change here, so only the total is rebuilt.
  live_bytes_ = 0;
  for (auto& [key, entry] : entries_) {
    entry.place = move(key, entry.place);
    live_bytes_ += entry.place.size;
  }
}

}  // namespace tarno::chat_runner::station_state
