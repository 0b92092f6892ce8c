#pragma once

// The salted commitment by which a descriptor binds a held-back output without revealing it.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

using CommitmentSalt = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kLocalReleaseCommitmentTag = "tarno.local-release.commitment.v1";

// The hashed bytes: the tag, one 0x00, the salt, then the output's canonical JSON.
std::string local_release_commitment_preimage(const CommitmentSalt& salt,
                                              std::string_view canonical_output);

// The SHA-256 of the preimage over the output's canonical JSON; Serialization when the output
// cannot be written canonically.
std::expected<ContentHash, DomainError> local_release_output_commitment(const CommitmentSalt& salt,
                                                                        const json::Value& output);

}  // namespace tarno::core
