#pragma once

// How far a Passage had got when its custody moved: completed actions and journalled changes,
// each with the hash at the head of its chain. The Station never computes these heads; it
// receives checkpoints in handoff offers, tests and compares them, and hashes them.

#include <cstdint>
#include <expected>
#include <optional>

#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct CustodyCheckpoint {
  static constexpr std::uint64_t kMaxCompletedActions = 4096;

  std::uint64_t completed_action_count = 0;
  std::optional<ContentHash> action_result_chain_head;  // absent exactly when the count is 0
  std::uint64_t change_count = 0;
  std::optional<ContentHash> change_journal_head;  // absent exactly when the count is 0

  // Each head present exactly when its count is not 0, then at most 4096 completed actions.
  std::expected<void, DomainError> validate() const;
  // The rules, then the hash of the canonical JSON (both heads written, null when absent).
  std::expected<ContentHash, DomainError> checkpoint_hash() const;

  bool operator==(const CustodyCheckpoint&) const = default;
};
TARNO_JSON_DECLARE(CustodyCheckpoint);

}  // namespace tarno::core
