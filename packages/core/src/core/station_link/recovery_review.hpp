#pragma once

// The service's signed request that a Station carry out a recovery command. Reading refuses an
// invalid review or a wrong hash; the signature and the command's clock are checked by
// verify_signature and verify before anything runs.

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/recovery/recovery_command.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct RecoveryReviewBody {
  static constexpr std::uint16_t kSchemaVersion = 1;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid review_id;
  RecoveryCommandBody command;  // unsigned: the owner has not approved it yet

  // Schema, review id, then the command's own rule.
  std::expected<void, DomainError> validate() const;
  bool operator==(const RecoveryReviewBody&) const = default;
};
TARNO_JSON_DECLARE(RecoveryReviewBody);

// Read through RecoveryReviewEnvelopeWire: a read envelope holds a valid review and its hash.
struct RecoveryReviewEnvelope {
  static constexpr std::string_view kSigningDomain = "tarno.station.recovery-review.v2";

  RecoveryReviewBody review;
  ContentHash review_hash;
  DetachedSignature cloud_signature;

  // The review's rule, its hash (HashMismatch("recovery review")), then the service's
  // signature under `trusted`.
  std::expected<void, DomainError> verify_signature(const SigningKeyMetadata& trusted) const;
  // verify_signature, then the command at `now_ms`: strictly before its expiry and issued at
  // most five minutes ahead.
  std::expected<void, DomainError> verify(const SigningKeyMetadata& trusted,
                                          std::int64_t now_ms) const;

  bool operator==(const RecoveryReviewEnvelope&) const = default;
};
TARNO_JSON_DECLARE(RecoveryReviewEnvelope);

}  // namespace tarno::core
