#include "core/local_release/local_release_review.hpp"

#include "core/crypto/signed_record.hpp"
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

using Body = LocalReleaseReviewBody;
constexpr auto kBody = json::record<Body>(
    "LocalReleaseReviewBody", json::field("schema_version", &Body::schema_version),
    json::field("review_id", &Body::review_id), json::field("descriptor", &Body::descriptor),
    json::field("requester", &Body::requester), json::field("recipient", &Body::recipient),
    json::field("destination", &Body::destination),
    json::field("model_policy", &Body::model_policy), json::field("purpose", &Body::purpose),
    json::field("authorized_owner", &Body::authorized_owner),
    json::field("issued_at_ms", &Body::issued_at_ms),
    json::field("expires_at_ms", &Body::expires_at_ms));

using Envelope = LocalReleaseReviewEnvelope;
constexpr auto kEnvelope =
    json::record<Envelope>("LocalReleaseReviewEnvelope", json::field("review", &Envelope::review),
                           json::field("review_hash", &Envelope::review_hash),
                           json::field("cloud_signature", &Envelope::cloud_signature));

constexpr SignedRecordSpec<Envelope, Body> kSignedReview{
    .name = "LocalReleaseReviewEnvelope",
    .hash_label = "local release review",
    .separator = SigningSeparator::domain(Envelope::kSigningDomain),
    .body = {"review", &Envelope::review},
    .hash = {"review_hash", &Envelope::review_hash},
    .signature = {"cloud_signature", &Envelope::cloud_signature},
    .validate = [](const Body& body) { return body.validate(); }};

constexpr std::size_t kMaxModelPolicyBytes = 128;

std::unexpected<DomainError> fail(DomainError error) {
  return std::unexpected(std::move(error));
}

bool is_model_policy_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? INT64_MAX : INT64_MIN;
  return out;
}

}  // namespace

TARNO_JSON_ENUM(LocalReleaseDestination, kDestination)
TARNO_JSON_ENUM(LocalReleasePurpose, kPurpose)

TARNO_JSON_RECORD(LocalReleaseReviewBody, kBody)
TARNO_JSON_RECORD(LocalReleaseReviewEnvelope, kEnvelope)

std::expected<void, DomainError> LocalReleaseReviewBody::validate() const {
  constexpr std::string_view kReview = "local release review";
  if (schema_version != kSchemaVersion)
    return fail(DomainError::unsupported_schema(kReview, kSchemaVersion, schema_version));
  if (auto ok = require_not_nil(kReview, review_id); !ok) return ok;
  if (auto ok = descriptor.validate(); !ok) return ok;
  for (const ActorRef* actor : {&requester, &recipient, &authorized_owner})
    if (auto ok = require_not_nil("actor_id", actor->id); !ok) return ok;
  if (requester.kind != ActorKind::User || recipient.id != requester.id ||
      recipient.kind != ActorKind::User || authorized_owner.kind != ActorKind::User)
    return fail(DomainError::parent_mismatch("local release actors",
                                             "exact requester recipient and Station owner users"));
  constexpr std::string_view kPolicy = "local release model policy";
  if (auto text = validate_text(kPolicy, model_policy, kMaxModelPolicyBytes); !text) return text;
  for (const char c : model_policy)
    if (!is_model_policy_byte(c)) return fail(DomainError::invalid_encoding(kPolicy));
  if (issued_at_ms < descriptor.created_at_ms ||
      saturating_sub(expires_at_ms, issued_at_ms) > LocalReleaseDescriptor::kMaxWindowMs ||
      issued_at_ms >= expires_at_ms || expires_at_ms > descriptor.expires_at_ms)
    return fail(DomainError::invalid_time_range(kReview));
  return {};
}

std::expected<void, DomainError> LocalReleaseReviewEnvelope::verify_signature(
    const SigningKeyMetadata& trusted) const {
  if (auto intact = verify_integrity(kSignedReview, *this); !intact) return intact;
  return verify_record_signature(kSignedReview, *this, trusted);
}

}  // namespace tarno::core
