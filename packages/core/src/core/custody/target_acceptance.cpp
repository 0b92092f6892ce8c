/*
 * Builds and checks the record by which a target Station takes custody. Beyond the offer, an
 * acceptance is bound to the Station's config revision and to one availability attestation, named
 * by hash. for_offer fills the body from these, the caller signs the bytes of signing_bytes_for,
 * and make joins body and signature. verify_for_offer then compares the record with the offer, the
 * config revision and the attestation it is handed, so it needs the same attestation the
 * acceptance was built from.
 */
#include "core/custody/target_acceptance.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/custody/custody_clock.hpp"
#include "core/domain/domain_failure.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr std::string_view kAcceptanceLabel = "custody target acceptance";

constexpr auto kTargetAcceptanceBody = json::record<TargetAcceptanceBody>(
    "TargetAcceptanceBody", json::field("schema_version", &TargetAcceptanceBody::schema_version),
    json::field("handoff_id", &TargetAcceptanceBody::handoff_id),
    json::field("offer_hash", &TargetAcceptanceBody::offer_hash),
    json::field("passage_id", &TargetAcceptanceBody::passage_id),
    json::field("to_epoch", &TargetAcceptanceBody::to_epoch),
    json::field("target_station_id", &TargetAcceptanceBody::target_station_id),
    json::field("target_chamber_id", &TargetAcceptanceBody::target_chamber_id),
    json::field("config_revision", &TargetAcceptanceBody::config_revision),
    json::field("availability_policy_revision",
                &TargetAcceptanceBody::availability_policy_revision),
    json::field("availability_policy_hash", &TargetAcceptanceBody::availability_policy_hash),
    json::field("availability_attestation_hash",
                &TargetAcceptanceBody::availability_attestation_hash),
    json::field("accepted_at_ms", &TargetAcceptanceBody::accepted_at_ms));

// Without a `validate` hook, reading a record proves its hash only; schema, revisions and bindings
// wait for verify_for_offer.
constexpr SignedRecordSpec<SignedTargetAcceptance, TargetAcceptanceBody> kSignedTargetAcceptance{
    .name = "SignedTargetAcceptanceWire",
    .hash_label = kAcceptanceLabel,
    .separator = SigningSeparator::domain(SignedTargetAcceptance::kSigningDomain),
    .body = {"acceptance", &SignedTargetAcceptance::acceptance},
    .hash = {"acceptance_hash", &SignedTargetAcceptance::acceptance_hash},
    .signature = {"target_signature", &SignedTargetAcceptance::target_signature},
    .payload_body_key = "content",
    .payload_hash_key = "content_hash"};

constexpr auto kTargetAcceptanceReceipt = json::record<TargetAcceptanceReceipt>(
    "TargetAcceptanceReceipt", json::field("acceptance", &TargetAcceptanceReceipt::acceptance),
    json::field("availability", &TargetAcceptanceReceipt::availability));

// Zero counts as unset. One error covers both revisions, so it does not tell which of them was
// zero.
std::expected<void, DomainError> revision_rules(const TargetAcceptanceBody& b) {
  if (b.config_revision == 0 || b.availability_policy_revision == 0)
    return fail(DomainError::nil_id("custody target config or availability revision"));
  return {};
}

// Both ends of the offer's window are allowed. Shared by for_offer and offer_binding, so building
// and verifying apply the same limits.
std::expected<void, DomainError> window_rule(const TargetAcceptanceBody& b,
                                             const HandoffOfferBody& offer) {
  if (b.accepted_at_ms < offer.issued_at_ms || b.accepted_at_ms > offer.expires_at_ms)
    return fail(DomainError::invalid_time_range(kAcceptanceLabel));
  return {};
}

// The acceptance has no from_epoch or source Station of its own; it is tied to those through
// offer_hash. Identity is tested before time, because the window of a different offer would say
// nothing about this acceptance.
std::expected<void, DomainError> offer_binding(const TargetAcceptanceBody& b,
                                               const SignedHandoffOffer& offer) {
  const auto& o = offer.offer;
  if (b.handoff_id != o.handoff_id || b.offer_hash != offer.offer_hash ||
      b.passage_id != o.passage_id || b.to_epoch != o.to_epoch ||
      b.target_station_id != o.target_station_id || b.target_chamber_id != o.target_chamber_id)
    return fail(DomainError::parent_mismatch(kAcceptanceLabel, "handoff offer"));
  return window_rule(b, o);
}

// True only if the acceptance still describes the Station as given. An acceptance made under
// config revision 7 fails once the caller passes 8. The attestation must be the very one named by
// hash, belong to the target Station and be accepting new Passages. Its period is inclusive:
// observed at 1000 and expiring at 61000, it covers an acceptance at 61000 but not at 61001.
bool matches_station_state(const TargetAcceptanceBody& b, std::uint64_t config_revision,
                           const SignedAvailabilityAttestation& signed_attestation) {
  const auto& a = signed_attestation.attestation;
  return a.decision.accepting_new_passages && config_revision == b.config_revision &&
         a.station_id == b.target_station_id &&
         a.decision.policy_revision == b.availability_policy_revision &&
         a.decision.policy_hash == b.availability_policy_hash &&
         signed_attestation.attestation_hash == b.availability_attestation_hash &&
         a.observed_at_ms <= b.accepted_at_ms && b.accepted_at_ms <= a.expires_at_ms;
}

}  // namespace

TARNO_JSON_RECORD(TargetAcceptanceBody, kTargetAcceptanceBody)
TARNO_SIGNED_RECORD(SignedTargetAcceptance, kSignedTargetAcceptance)

void write_json(json::Writer& writer, const TargetAcceptanceReceipt& value) {
  json::write_record(writer, value, kTargetAcceptanceReceipt);
}

std::expected<TargetAcceptanceBody, DomainError> TargetAcceptanceBody::for_offer(
    const VerifiedHandoffOffer& offer, std::uint64_t config_revision,
    const SignedAvailabilityAttestation& attestation, std::int64_t accepted_at_ms) {
  const auto& o = offer.body();
  const auto& decision = attestation.attestation.decision;
  // The policy revision, policy hash and attestation hash come from one attestation, the same
  // three values that matches_station_state later compares. The initializers must keep the order
  // of the member declarations.
  TargetAcceptanceBody body{.schema_version = kSchemaVersion,
                            .handoff_id = o.handoff_id,
                            .offer_hash = offer.signed_offer().offer_hash,
                            .passage_id = o.passage_id,
                            .to_epoch = o.to_epoch,
                            .target_station_id = o.target_station_id,
                            .target_chamber_id = o.target_chamber_id,
                            .config_revision = config_revision,
                            .availability_policy_revision = decision.policy_revision,
                            .availability_policy_hash = decision.policy_hash,
                            .availability_attestation_hash = attestation.attestation_hash,
                            .accepted_at_ms = accepted_at_ms};
  // Only values that did not come from the offer are tested, as the copied ones match it by
  // construction. The attestation's signature, Station and accepting flag are not examined here;
  // verify_for_offer does that.
  if (auto ok = revision_rules(body); !ok) return fail(std::move(ok.error()));
  if (auto ok = window_rule(body, o); !ok) return fail(std::move(ok.error()));
  return body;
}

std::expected<std::string, DomainError> SignedTargetAcceptance::signing_bytes_for(
    const TargetAcceptanceBody& body) {
  // Uses the same spec as verify_record_signature below, so signer and verifier work from one
  // definition of the payload.
  return core::signing_bytes_for(kSignedTargetAcceptance, body);
}

// Expects the body that signing_bytes_for was given; the signature is stored without being tested.
std::expected<SignedTargetAcceptance, DomainError> SignedTargetAcceptance::make(
    TargetAcceptanceBody body, DetachedSignature target_signature) {
  return make_signed_record(kSignedTargetAcceptance, std::move(body), std::move(target_signature));
}

std::expected<void, DomainError> SignedTargetAcceptance::verify_integrity() const {
  return core::verify_integrity(kSignedTargetAcceptance, *this);
}

std::expected<std::reference_wrapper<const SignedTargetAcceptance>, DomainError>
SignedTargetAcceptance::verify_for_offer(const VerifiedHandoffOffer& offer,
                                         const SigningKeyMetadata& target_key,
                                         std::uint64_t config_revision,
                                         const SignedAvailabilityAttestation& attestation,
                                         std::int64_t now_ms) const {
  if (auto ok = verify_integrity(); !ok) return fail(std::move(ok.error()));
  if (auto ok = custody_clock::require_real_now(now_ms); !ok) return fail(std::move(ok.error()));
  // Tested here because offer_binding, unlike the release's validate_for_offer, does not look at
  // the schema version.
  if (acceptance.schema_version != TargetAcceptanceBody::kSchemaVersion)
    return fail(DomainError::unsupported_schema(
        kAcceptanceLabel, TargetAcceptanceBody::kSchemaVersion, acceptance.schema_version));
  // Repeated from for_offer, since a record read from JSON never went through it.
  if (auto ok = revision_rules(acceptance); !ok) return fail(std::move(ok.error()));
  if (auto ok = offer_binding(acceptance, offer.signed_offer()); !ok)
    return fail(std::move(ok.error()));
  // Must precede matches_station_state, which takes the attestation's members as they stand. The
  // attestation and the acceptance are both checked against target_key, so an attestation signed
  // by another Station's key cannot support this acceptance.
  if (auto ok = attestation.verify(target_key, now_ms); !ok) return fail(std::move(ok.error()));
  if (!matches_station_state(acceptance, config_revision, attestation))
    return fail(
        DomainError::parent_mismatch(kAcceptanceLabel, "current Station config and availability"));
  if (auto ok = verify_record_signature(kSignedTargetAcceptance, *this, target_key); !ok)
    return fail(std::move(ok.error()));
  // Borrows this record, which must stay alive while the result is in use.
  return std::cref(*this);
}

}  // namespace tarno::core
