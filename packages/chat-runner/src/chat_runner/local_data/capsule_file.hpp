#pragma once

// The plaintext of the local data capsule: the token map and the release ledger, exactly as they
// are kept in memory and written (compact JSON, members in a fixed order, maps by key bytes).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/domain/capability.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "core/local_release/local_release_descriptor.hpp"
#include "core/local_release/local_release_receipt.hpp"
#include "core/local_release/output_commitment.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::chat_runner::local_data {

// One local value that a token stands for.
struct TokenEntry {
  core::PassageId passage_id;
  core::ActionId action_id;
  std::string category;
  std::string value;  // at most kMaxTokenValueBytes
  std::int64_t created_at_ms = 0;
  bool operator==(const TokenEntry&) const = default;
};
TARNO_JSON_DECLARE(TokenEntry);

struct StoredReleaseDecision {
  core::Uuid review_id;
  core::ContentHash review_hash;
  core::LocalReleaseDecisionKind decision = core::LocalReleaseDecisionKind::Denied;
  std::string reason_code;
  std::int64_t decided_at_ms = 0;
  bool operator==(const StoredReleaseDecision&) const = default;
};
TARNO_JSON_DECLARE(StoredReleaseDecision);

// One protected output retained until the owner decides on its release.
struct ReleaseEntry {
  core::LocalReleaseDescriptor descriptor;
  json::Value output;
  core::CommitmentSalt commitment_salt{};
  std::string tool;  // empty in files written before it was kept
  std::optional<core::Capability> required_capability;
  std::optional<StoredReleaseDecision> decision;  // none until durably decided
  bool operator==(const ReleaseEntry&) const = default;
};
TARNO_JSON_DECLARE(ReleaseEntry);

struct CapsuleFile {
  static constexpr std::uint16_t kVersion = 3;

  std::uint16_t version = kVersion;
  std::map<std::string, TokenEntry> entries;      // token text to entry
  std::map<std::string, ReleaseEntry> releases;   // "lr_" handle to entry
  bool operator==(const CapsuleFile&) const = default;
};
TARNO_JSON_DECLARE(CapsuleFile);

inline constexpr std::size_t kMaxCapsuleEntries = 4096;
inline constexpr std::size_t kMaxTokenValueBytes = 262144;

// The two pruning steps run after a change and before the capsule is written: the oldest
// entries go first, ties broken by the smaller key.
void prune_oldest(CapsuleFile& file);
void prune_releases(CapsuleFile& file);

}  // namespace tarno::chat_runner::local_data
