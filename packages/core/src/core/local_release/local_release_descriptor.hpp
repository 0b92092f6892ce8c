#pragma once

// What the owner is shown of an output held back on the Station until released: metadata only,
// never the values themselves.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// The allowed media type equal to `media_type` once ASCII capitals are folded, as the table
// writes it (lower case); none when no entry matches. The input is not trimmed.
std::optional<std::string_view> canonical_local_release_media_type(std::string_view media_type);

struct LocalReleaseArtifactMetadata {
  std::string label;                      // "artifact-" and a number from 1 to 2^32-1
  std::optional<std::string> media_type;  // canonical form; none for other types
  std::uint64_t size_bytes = 0;

  std::expected<void, DomainError> validate() const;
  bool operator==(const LocalReleaseArtifactMetadata&) const = default;
};
TARNO_JSON_DECLARE(LocalReleaseArtifactMetadata);

struct LocalReleaseDescriptor {
  static constexpr std::size_t kMaxHandleBytes = 96;
  static constexpr std::uint64_t kMaxOutputBytes = 1048576;
  static constexpr std::int64_t kMaxWindowMs = 900000;
  static constexpr std::size_t kMaxArtifacts = 64;

  std::string handle;  // "lr_" and [A-Za-z0-9_-]+
  StationId station_id;
  PassageId passage_id;
  ActionId action_id;
  ContentHash contract_hash;
  ContentHash action_hash;
  ContentHash output_commitment;
  std::map<std::string, std::uint64_t> category_counts;  // byte order of the names
  std::uint64_t value_count = 0;
  std::uint64_t output_size_bytes = 0;  // of the output's canonical JSON
  std::vector<LocalReleaseArtifactMetadata> artifacts;
  std::int64_t created_at_ms = 0;
  std::int64_t expires_at_ms = 0;

  // The shape only: the clock and the hashes are not consulted.
  std::expected<void, DomainError> validate() const;
  bool operator==(const LocalReleaseDescriptor&) const = default;
};
TARNO_JSON_DECLARE(LocalReleaseDescriptor);

}  // namespace tarno::core
