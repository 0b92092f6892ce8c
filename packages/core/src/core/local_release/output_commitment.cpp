/*
 * Builds the salted, tagged bytes that stand for a held-back output and hashes them. The output is
 * first made canonical, so equal JSON values meet the hash as equal bytes.
 */
#include "core/local_release/output_commitment.hpp"

#include "core/domain/canonical_json.hpp"

namespace tarno::core {

std::string local_release_commitment_preimage(const CommitmentSalt& salt,
                                              std::string_view canonical_output) {
  std::string out;
  // The tag has 33 bytes, so the output starts at offset 66, after the 0x00 and the 32 salt bytes.
  out.reserve(kLocalReleaseCommitmentTag.size() + 1 + salt.size() + canonical_output.size());
  out.append(kLocalReleaseCommitmentTag);
  out.push_back('\0');
  out.append(salt.begin(), salt.end());
  out.append(canonical_output);
  return out;
}

std::expected<ContentHash, DomainError> local_release_output_commitment(const CommitmentSalt& salt,
                                                                        const json::Value& output) {
  auto canonical = canonical_json_bytes(output);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  return ContentHash::digest(local_release_commitment_preimage(salt, *canonical));
}

}  // namespace tarno::core
