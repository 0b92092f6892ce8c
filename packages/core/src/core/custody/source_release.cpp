/*
 * Builds and checks the record by which a source Station gives up custody. On the Station's side a
 * verified offer goes through for_offer, signing_bytes_for and make, with the signature itself
 * produced by the caller between the last two. On the receiving side verify_for_offer takes the
 * finished record. Both sides run validate_for_offer, so a body that could not be verified against
 * its offer is refused before it is signed.
 */
#include "core/custody/source_release.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/custody/custody_clock.hpp"
#include "core/domain/domain_failure.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr std::string_view kReleaseLabel = "custody source release";

constexpr auto kSourceReleaseBody = json::record<SourceReleaseBody>(
    "SourceReleaseBody", json::field("schema_version", &SourceReleaseBody::schema_version),
    json::field("handoff_id", &SourceReleaseBody::handoff_id),
    json::field("offer_hash", &SourceReleaseBody::offer_hash),
    json::field("passage_id", &SourceReleaseBody::passage_id),
    json::field("from_epoch", &SourceReleaseBody::from_epoch),
    json::field("to_epoch", &SourceReleaseBody::to_epoch),
    json::field("source_station_id", &SourceReleaseBody::source_station_id),
    json::field("checkpoint_hash", &SourceReleaseBody::checkpoint_hash),
    json::field("released_at_ms", &SourceReleaseBody::released_at_ms));

// No `validate` hook, so the integrity check proves the hash alone and validate_for_offer must be
// run separately. The signed payload uses "content" and "content_hash", while the record itself is
// stored under "release" and "release_hash"; the two sets of keys are not interchangeable.
constexpr SignedRecordSpec<SignedSourceRelease, SourceReleaseBody> kSignedSourceRelease{
    .name = "SignedSourceReleaseWire",
    .hash_label = kReleaseLabel,
    .separator = SigningSeparator::domain(SignedSourceRelease::kSigningDomain),
    .body = {"release", &SignedSourceRelease::release},
    .hash = {"release_hash", &SignedSourceRelease::release_hash},
    .signature = {"source_signature", &SignedSourceRelease::source_signature},
    .payload_body_key = "content",
    .payload_hash_key = "content_hash"};

}  // namespace

TARNO_JSON_RECORD(SourceReleaseBody, kSourceReleaseBody)
TARNO_SIGNED_RECORD(SignedSourceRelease, kSignedSourceRelease)

std::expected<SourceReleaseBody, DomainError> SourceReleaseBody::for_offer(
    const VerifiedHandoffOffer& offer, std::int64_t released_at_ms) {
  const auto& o = offer.body();
  auto checkpoint_hash = o.completed.checkpoint_hash();
  if (!checkpoint_hash) return fail(std::move(checkpoint_hash.error()));
  // Designated initializers must follow the order in which the members are declared, so a new
  // member goes in the same place in both.
  SourceReleaseBody body{.schema_version = kSchemaVersion,
                         .handoff_id = o.handoff_id,
                         .offer_hash = offer.signed_offer().offer_hash,
                         .passage_id = o.passage_id,
                         .from_epoch = o.from_epoch,
                         .to_epoch = o.to_epoch,
                         .source_station_id = o.source_station_id,
                         .checkpoint_hash = *checkpoint_hash,
                         .released_at_ms = released_at_ms};
  // The copied members match by construction; what this can still refuse is the caller's
  // released_at_ms.
  if (auto ok = body.validate_for_offer(offer.signed_offer()); !ok)
    return fail(std::move(ok.error()));
  return body;
}

// Takes the offer as given and examines neither its signature nor its own rules. Callers that need
// those must hold a verified offer, as for_offer and verify_for_offer do.
std::expected<void, DomainError> SourceReleaseBody::validate_for_offer(
    const SignedHandoffOffer& offer) const {
  if (schema_version != kSchemaVersion)
    return fail(DomainError::unsupported_schema(kReleaseLabel, kSchemaVersion, schema_version));
  const auto& o = offer.offer;
  const auto other_offer = [] {
    return fail(DomainError::parent_mismatch(kReleaseLabel, "handoff offer"));
  };
  if (handoff_id != o.handoff_id || offer_hash != offer.offer_hash || passage_id != o.passage_id ||
      from_epoch != o.from_epoch || to_epoch != o.to_epoch ||
      source_station_id != o.source_station_id)
    return other_offer();
  // The offer carries the checkpoint itself and not its hash, so the hash is computed again here.
  // Failure to compute it is passed on as its own error, distinct from a mismatch.
  auto offered_checkpoint = o.completed.checkpoint_hash();
  if (!offered_checkpoint) return fail(std::move(offered_checkpoint.error()));
  if (*offered_checkpoint != checkpoint_hash) return other_offer();
  // Both ends are inclusive: for an offer valid from 1000 to 901000, those two times pass, and 999
  // and 901001 fail.
  if (released_at_ms < o.issued_at_ms || released_at_ms > o.expires_at_ms)
    return fail(DomainError::invalid_time_range(kReleaseLabel));
  return {};
}

std::expected<std::string, DomainError> SignedSourceRelease::signing_bytes_for(
    const SourceReleaseBody& body) {
  return core::signing_bytes_for(kSignedSourceRelease, body);
}

// `body` must be the one whose signing bytes were signed. If it changed in between, the new hash
// would still match it, and only the signature test in verify_for_offer would fail.
std::expected<SignedSourceRelease, DomainError> SignedSourceRelease::make(
    SourceReleaseBody body, DetachedSignature source_signature) {
  return make_signed_record(kSignedSourceRelease, std::move(body), std::move(source_signature));
}

std::expected<void, DomainError> SignedSourceRelease::verify_integrity() const {
  return core::verify_integrity(kSignedSourceRelease, *this);
}

std::expected<std::reference_wrapper<const SignedSourceRelease>, DomainError>
SignedSourceRelease::verify_for_offer(const VerifiedHandoffOffer& offer,
                                      const SigningKeyMetadata& source_key,
                                      std::int64_t now_ms) const {
  if (auto ok = verify_integrity(); !ok) return fail(std::move(ok.error()));
  if (auto ok = custody_clock::require_real_now(now_ms); !ok) return fail(std::move(ok.error()));
  if (auto ok = release.validate_for_offer(offer.signed_offer()); !ok)
    return fail(std::move(ok.error()));
  // A second limit besides the offer's window: with the window at 1000000 to 1900000 and now_ms at
  // 1000000, a release dated 1030001 lies inside the window yet fails here.
  if (release.released_at_ms > custody_clock::latest_allowed(now_ms))
    return fail(DomainError::invalid_time_range(kReleaseLabel));
  if (auto ok = verify_record_signature(kSignedSourceRelease, *this, source_key); !ok)
    return fail(std::move(ok.error()));
  // The result refers to this record without copying it, so the record must outlive its use.
  return std::cref(*this);
}

}  // namespace tarno::core
