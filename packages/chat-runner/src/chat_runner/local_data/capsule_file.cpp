/*
 * Maps the local data capsule to and from JSON and keeps its two maps within a size limit.
 * Constant record descriptions pair member names with struct fields, and the macros below attach
 * them to the types the header declares. Pruning of tokens and of releases shares one template,
 * which differs only in the map and in where an entry's time is read.
 */
#include "chat_runner/local_data/capsule_file.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.hpp"

namespace tarno::chat_runner::local_data {
namespace {

constexpr auto kTokenEntry = json::record<TokenEntry>(
    "TokenEntry", json::field("passage_id", &TokenEntry::passage_id),
    json::field("action_id", &TokenEntry::action_id), json::field("category", &TokenEntry::category),
    json::field("value", &TokenEntry::value),
    json::field("created_at_ms", &TokenEntry::created_at_ms));

constexpr auto kStoredReleaseDecision = json::record<StoredReleaseDecision>(
    "StoredReleaseDecision", json::field("review_id", &StoredReleaseDecision::review_id),
    json::field("review_hash", &StoredReleaseDecision::review_hash),
    json::field("decision", &StoredReleaseDecision::decision),
    json::field("reason_code", &StoredReleaseDecision::reason_code),
    json::field("decided_at_ms", &StoredReleaseDecision::decided_at_ms));

// "tool" and the two optional members were added in later versions: absent reads as empty.
constexpr auto kReleaseEntry = json::record<ReleaseEntry>(
    "ReleaseEntry", json::field("descriptor", &ReleaseEntry::descriptor),
    json::field("output", &ReleaseEntry::output),
    json::field("commitment_salt", &ReleaseEntry::commitment_salt),
    json::field("tool", &ReleaseEntry::tool, json::defaulted),
    json::field("required_capability", &ReleaseEntry::required_capability),
    json::field("decision", &ReleaseEntry::decision));

// Version 1 files have no ledger.
constexpr auto kCapsuleFile = json::record<CapsuleFile>(
    "CapsuleFile", json::field("version", &CapsuleFile::version),
    json::field("entries", &CapsuleFile::entries),
    json::field("releases", &CapsuleFile::releases, json::defaulted));

// Removes the `excess` smallest entries by (time, key).
template <class Map, class Time>
void remove_oldest(Map& map, std::size_t limit, Time time_of) {
  // Besides saving work, this keeps the unsigned subtraction below from wrapping around.
  if (map.size() <= limit) return;
  // Pairs compare by time first, then by key. The views borrow the map's own keys, so the map must
  // stay unchanged while they are read.
  std::vector<std::pair<std::int64_t, std::string_view>> order;
  order.reserve(map.size());
  for (const auto& [key, entry] : map) order.emplace_back(time_of(entry), key);
  const auto excess = map.size() - limit;
  // Only the front needs sorting: with 4098 entries and a limit of 4096, excess is 2 and the two
  // oldest land in order[0] and order[1].
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(excess), order.end());
  std::vector<std::string> doomed;
  doomed.reserve(excess);
  // Copied into owned strings before any erase, since erasing an entry destroys the key its view
  // points to.
  for (std::size_t i = 0; i < excess; ++i) doomed.emplace_back(order[i].second);
  for (const auto& key : doomed) map.erase(key);
}

}  // namespace

TARNO_JSON_RECORD(TokenEntry, kTokenEntry)
TARNO_JSON_RECORD(StoredReleaseDecision, kStoredReleaseDecision)
TARNO_JSON_RECORD(ReleaseEntry, kReleaseEntry)
TARNO_JSON_RECORD(CapsuleFile, kCapsuleFile)

void prune_oldest(CapsuleFile& file) {
  remove_oldest(file.entries, kMaxCapsuleEntries,
                [](const TokenEntry& entry) { return entry.created_at_ms; });
}

void prune_releases(CapsuleFile& file) {
  // Age counts from the descriptor's creation, and the decision is not consulted, so an undecided
  // release can be dropped too.
  remove_oldest(file.releases, kMaxCapsuleEntries,
                [](const ReleaseEntry& entry) { return entry.descriptor.created_at_ms; });
}

}  // namespace tarno::chat_runner::local_data
