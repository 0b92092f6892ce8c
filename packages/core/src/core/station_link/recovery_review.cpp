/*
 * Describes the signed recovery review in two tables, from which its JSON functions are generated,
 * and checks it in stages. verify calls verify_signature, which tests integrity and then the
 * signature, and ends with the command's clock test. The first failure stops the chain.
 */
#include "core/station_link/recovery_review.hpp"

#include "core/crypto/signed_record.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr auto kRecoveryReviewBody = json::record<RecoveryReviewBody>(
    "RecoveryReviewBody", json::field("schema_version", &RecoveryReviewBody::schema_version),
    json::field("review_id", &RecoveryReviewBody::review_id),
    json::field("command", &RecoveryReviewBody::command));

// Reading and both verification steps share this spec, so the member names, hash and signing
// domain stay the same for each.
constexpr SignedRecordSpec<RecoveryReviewEnvelope, RecoveryReviewBody> kSignedRecoveryReview{
    .name = "RecoveryReviewEnvelopeWire",
    .hash_label = "recovery review",
    .separator = SigningSeparator::domain(RecoveryReviewEnvelope::kSigningDomain),
    .body = {"review", &RecoveryReviewEnvelope::review},
    .hash = {"review_hash", &RecoveryReviewEnvelope::review_hash},
    .signature = {"cloud_signature", &RecoveryReviewEnvelope::cloud_signature},
    .validate = [](const RecoveryReviewBody& body) { return body.validate(); },
    .read_hash_mismatch = "recovery review hash does not match"};

}  // namespace

TARNO_JSON_RECORD(RecoveryReviewBody, kRecoveryReviewBody)
TARNO_SIGNED_RECORD(RecoveryReviewEnvelope, kSignedRecoveryReview)

std::expected<void, DomainError> RecoveryReviewBody::validate() const {
  if (schema_version != kSchemaVersion)
    return std::unexpected(
        DomainError::unsupported_schema("Station recovery review", kSchemaVersion, schema_version));
  // The error label is recovery_review_id, while the JSON member is review_id.
  if (auto ok = require_not_nil("recovery_review_id", review_id); !ok) return ok;
  return command.validate();
}

std::expected<void, DomainError> RecoveryReviewEnvelope::verify_signature(
    const SigningKeyMetadata& trusted) const {
  // The members are public and can change after reading, so rule and hash are tested again here.
  if (auto intact = verify_integrity(kSignedRecoveryReview, *this); !intact) return intact;
  return verify_record_signature(kSignedRecoveryReview, *this, trusted);
}

std::expected<void, DomainError> RecoveryReviewEnvelope::verify(const SigningKeyMetadata& trusted,
                                                                std::int64_t now_ms) const {
  // The signature comes first, so the clock test works on times that the trusted key has signed.
  if (auto ok = verify_signature(trusted); !ok) return ok;
  // The command's clock test: a positive now, before expiry, issued at most 5 minutes ahead.
  return review.command.ensure_current(now_ms);
}

}  // namespace tarno::core
