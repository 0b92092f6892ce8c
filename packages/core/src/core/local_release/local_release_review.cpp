/*
 * Checks a review of a held-back output and verifies the signature on its envelope. The body's
 * validate accepts the descriptor first, then the people involved, the model policy and the
 * review's own times, which must lie within the descriptor's. verify_signature works on the whole
 * envelope in two steps, integrity and then signature, both driven by kSignedReview.
 */
#include "core/local_release/local_release_review.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/domain/domain_failure.hpp"
#include "core/domain/saturating.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

constexpr auto kDestination = json::enum_spec<LocalReleaseDestination>(
    "LocalReleaseDestination",
    json::EnumName<LocalReleaseDestination>{LocalReleaseDestination::TarnoPassageRuntime,
                                            "tarno_passage_runtime"});
constexpr auto kPurpose = json::enum_spec<LocalReleasePurpose>(
    "LocalReleasePurpose",
    json::EnumName<LocalReleasePurpose>{LocalReleasePurpose::ContinuePassageUnderAcceptedContract,
                                        "continue_passage_under_accepted_contract"});

constexpr auto kLocalReleaseReviewBody = json::record<LocalReleaseReviewBody>(
    "LocalReleaseReviewBody",
    json::field("schema_version", &LocalReleaseReviewBody::schema_version),
    json::field("review_id", &LocalReleaseReviewBody::review_id),
    json::field("descriptor", &LocalReleaseReviewBody::descriptor),
    json::field("requester", &LocalReleaseReviewBody::requester),
    json::field("recipient", &LocalReleaseReviewBody::recipient),
    json::field("destination", &LocalReleaseReviewBody::destination),
    json::field("model_policy", &LocalReleaseReviewBody::model_policy),
    json::field("purpose", &LocalReleaseReviewBody::purpose),
    json::field("authorized_owner", &LocalReleaseReviewBody::authorized_owner),
    json::field("issued_at_ms", &LocalReleaseReviewBody::issued_at_ms),
    json::field("expires_at_ms", &LocalReleaseReviewBody::expires_at_ms));

// The envelope's JSON form. kSignedReview below names the same members and keys for signing, so a
// change to one has to be made in the other.
constexpr auto kLocalReleaseReviewEnvelope = json::record<LocalReleaseReviewEnvelope>(
    "LocalReleaseReviewEnvelope", json::field("review", &LocalReleaseReviewEnvelope::review),
    json::field("review_hash", &LocalReleaseReviewEnvelope::review_hash),
    json::field("cloud_signature", &LocalReleaseReviewEnvelope::cloud_signature));

// Unlike the table above, this spec also carries the signing domain and the body check.
constexpr SignedRecordSpec<LocalReleaseReviewEnvelope, LocalReleaseReviewBody> kSignedReview{
    .name = "LocalReleaseReviewEnvelope",
    .hash_label = "local release review",
    .separator = SigningSeparator::domain(LocalReleaseReviewEnvelope::kSigningDomain),
    .body = {"review", &LocalReleaseReviewEnvelope::review},
    .hash = {"review_hash", &LocalReleaseReviewEnvelope::review_hash},
    .signature = {"cloud_signature", &LocalReleaseReviewEnvelope::cloud_signature},
    .validate = [](const LocalReleaseReviewBody& body) { return body.validate(); }};

constexpr std::size_t kMaxModelPolicyBytes = 128;

// Both letter cases and the marks - . / : @ _ are accepted; spaces and non-ASCII bytes are not.
bool is_model_policy_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
}

}  // namespace

TARNO_JSON_ENUM(LocalReleaseDestination, kDestination)
TARNO_JSON_ENUM(LocalReleasePurpose, kPurpose)

TARNO_JSON_RECORD(LocalReleaseReviewBody, kLocalReleaseReviewBody)
TARNO_JSON_RECORD(LocalReleaseReviewEnvelope, kLocalReleaseReviewEnvelope)

std::expected<void, DomainError> LocalReleaseReviewBody::validate() const {
  constexpr std::string_view kReview = "local release review";
  if (schema_version != kSchemaVersion)
    return fail(DomainError::unsupported_schema(kReview, kSchemaVersion, schema_version));
  if (auto ok = require_not_nil(kReview, review_id); !ok) return ok;
  // The time checks at the end compare against the descriptor's times, so those must have been
  // found valid first.
  if (auto ok = descriptor.validate(); !ok) return ok;
  // All three actors are reported under the same "actor_id" label, so the error does not tell
  // which one was nil.
  for (const ActorRef* actor : {&requester, &recipient, &authorized_owner})
    if (auto ok = require_not_nil("actor_id", actor->id); !ok) return ok;
  // The recipient has to be the requester, in id as well as kind. The owner must be a user but is
  // not compared with the other two, so it may be the same person or another.
  if (requester.kind != ActorKind::User || recipient.id != requester.id ||
      recipient.kind != ActorKind::User || authorized_owner.kind != ActorKind::User)
    return fail(DomainError::parent_mismatch("local release actors",
                                             "exact requester recipient and Station owner users"));
  constexpr std::string_view kPolicy = "local release model policy";
  if (auto text = validate_text(kPolicy, model_policy, kMaxModelPolicyBytes); !text) return text;
  for (const char c : model_policy)
    if (!is_model_policy_byte(c)) return fail(DomainError::invalid_encoding(kPolicy));
  // The review must fit inside the descriptor's lifetime. For a descriptor running from 1000 to
  // 901000, a review from 2000 to 901000 passes, while an issue time of 999 or an expiry of 901001
  // fails. The subtraction runs before the order of the two times is tested, so expires_at_ms may
  // still be far below zero; saturating avoids the overflow, and the next test then refuses the
  // pair.
  if (issued_at_ms < descriptor.created_at_ms ||
      saturating_sub(expires_at_ms, issued_at_ms) > LocalReleaseDescriptor::kMaxWindowMs ||
      issued_at_ms >= expires_at_ms || expires_at_ms > descriptor.expires_at_ms)
    return fail(DomainError::invalid_time_range(kReview));
  return {};
}

std::expected<void, DomainError> LocalReleaseReviewEnvelope::verify_signature(
    const SigningKeyMetadata& trusted) const {
  // A failure here is returned before the trusted key is used, so a damaged envelope is reported
  // as such and not as a bad signature.
  if (auto intact = verify_integrity(kSignedReview, *this); !intact) return intact;
  return verify_record_signature(kSignedReview, *this, trusted);
}

}  // namespace tarno::core
