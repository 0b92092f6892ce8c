#pragma once

// The Station's signed record of the owner's decision on a local release review. Only an
// approved receipt reveals the output, together with the salt that lets anyone holding the
// descriptor check it against the commitment.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/local_release/local_release_descriptor.hpp"
#include "core/local_release/output_commitment.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::core {

enum class LocalReleaseDecisionKind : std::uint8_t {
  Approved,  // the only kind that carries the output
  Denied,
  Expired,
  Failed,
  EffectUnknown,
};
bool read_json(json::Reader& reader, LocalReleaseDecisionKind& value);
void write_json(json::Writer& writer, LocalReleaseDecisionKind value);

struct LocalReleaseReceiptBody {
  static constexpr std::uint16_t kSchemaVersion = 1;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid review_id;
  ContentHash review_hash;
  LocalReleaseDescriptor descriptor;
  LocalReleaseDecisionKind decision = LocalReleaseDecisionKind::Denied;
  std::string reason_code;
  // The next three are present exactly when approved, and left out of the JSON otherwise.
  std::optional<json::Value> released_output;
  std::optional<ContentHash> released_output_hash;
  std::optional<CommitmentSalt> commitment_salt;
  std::int64_t decided_at_ms = 0;

  std::expected<void, DomainError> validate() const;
  bool operator==(const LocalReleaseReceiptBody&) const = default;
};
TARNO_JSON_DECLARE(LocalReleaseReceiptBody);

struct SignedLocalReleaseReceipt {
  static constexpr std::string_view kSigningDomain = "tarno.station.local-release-receipt.v1";

  LocalReleaseReceiptBody receipt;
  ContentHash receipt_hash;
  DetachedSignature station_signature;

  // What the device key signs for a valid body.
  static std::expected<std::string, DomainError> signing_bytes_for(
      const LocalReleaseReceiptBody& body);
  // Validates and hashes the body; the signature is taken as given.
  static std::expected<SignedLocalReleaseReceipt, DomainError> make(
      LocalReleaseReceiptBody body, DetachedSignature station_signature);

  bool operator==(const SignedLocalReleaseReceipt&) const = default;
};
TARNO_JSON_DECLARE(SignedLocalReleaseReceipt);

// How an action result points to an approved receipt.
struct LocalReleaseReceiptCommitment {
  Uuid review_id;
  ContentHash receipt_hash;
  ContentHash released_output_hash;
  bool operator==(const LocalReleaseReceiptCommitment&) const = default;
};
TARNO_JSON_DECLARE(LocalReleaseReceiptCommitment);

}  // namespace tarno::core
