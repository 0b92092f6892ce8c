#include "core/custody/handoff_commit.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/custody/custody_clock.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr std::string_view kLabel = "custody handoff commit";

std::unexpected<DomainError> fail(DomainError error) {
  return std::unexpected(std::move(error));
}

using Body = HandoffCommitBody;
constexpr auto kBody = json::record<Body>(
    "HandoffCommitBody", json::field("schema_version", &Body::schema_version),
    json::field("handoff_id", &Body::handoff_id), json::field("passage_id", &Body::passage_id),
    json::field("from_epoch", &Body::from_epoch), json::field("to_epoch", &Body::to_epoch),
    json::field("offer_hash", &Body::offer_hash),
    json::field("source_release_hash", &Body::source_release_hash),
    json::field("target_acceptance_hash", &Body::target_acceptance_hash),
    json::field("committed_at_ms", &Body::committed_at_ms));

using Signed = SignedHandoffCommit;
constexpr SignedRecordSpec<Signed, Body> kSigned{
    .name = "SignedHandoffCommitWire",
    .hash_label = kLabel,
    .separator = SigningSeparator::domain(Signed::kSigningDomain),
    .body = {"commit", &Signed::commit},
    .hash = {"commit_hash", &Signed::commit_hash},
    .signature = {"tarno_signature", &Signed::tarno_signature}};

}  // namespace

TARNO_JSON_RECORD(HandoffCommitBody, kBody)
TARNO_SIGNED_RECORD(SignedHandoffCommit, kSigned)

std::expected<void, DomainError> HandoffCommitBody::validate_for(
    const SignedHandoffOffer& offer, const SignedSourceRelease& release,
    const SignedTargetAcceptance& acceptance) const {
  if (schema_version != kSchemaVersion)
    return fail(DomainError::unsupported_schema(kLabel, kSchemaVersion, schema_version));
  const auto& o = offer.offer;
  if (handoff_id != o.handoff_id || passage_id != o.passage_id || from_epoch != o.from_epoch ||
      to_epoch != o.to_epoch || offer_hash != offer.offer_hash ||
      source_release_hash != release.release_hash ||
      target_acceptance_hash != acceptance.acceptance_hash)
    return fail(DomainError::parent_mismatch(kLabel, "signed handoff transcript"));
  if (committed_at_ms < release.release.released_at_ms ||
      committed_at_ms < acceptance.acceptance.accepted_at_ms || committed_at_ms > o.expires_at_ms)
    return fail(DomainError::invalid_time_range(kLabel));
  return {};
}

std::expected<void, DomainError> SignedHandoffCommit::verify_integrity() const {
  return core::verify_integrity(kSigned, *this);
}

std::expected<CommittedCustody, DomainError> SignedHandoffCommit::verify(
    const SignedHandoffOffer& offer, const SignedSourceRelease& release,
    const SignedTargetAcceptance& acceptance, const SigningKeyMetadata& service_key,
    const SigningKeyMetadata& source_key, const SigningKeyMetadata& target_key,
    const CurrentCustodyState& state, std::uint64_t config_revision,
    const SignedAvailabilityAttestation& attestation, std::int64_t now_ms) const {
  if (auto ok = verify_integrity(); !ok) return fail(std::move(ok.error()));
  if (auto ok = custody_clock::require_real_now(now_ms); !ok) return fail(std::move(ok.error()));
  const std::int64_t as_of = commit.committed_at_ms;
  if (as_of > custody_clock::latest_allowed(now_ms))
    return fail(DomainError::invalid_time_range(kLabel));

  auto verified = offer.verify_for_state(service_key, state, as_of);
  if (!verified) return fail(std::move(verified.error()));
  if (auto ok = release.verify_for_offer(*verified, source_key, as_of); !ok)
    return fail(std::move(ok.error()));
  if (auto ok =
          acceptance.verify_for_offer(*verified, target_key, config_revision, attestation, as_of);
      !ok)
    return fail(std::move(ok.error()));
  if (auto ok = commit.validate_for(offer, release, acceptance); !ok)
    return fail(std::move(ok.error()));
  if (auto ok = verify_record_signature(kSigned, *this, service_key); !ok)
    return fail(std::move(ok.error()));

  const auto& o = offer.offer;
  return CommittedCustody{.passage_id = o.passage_id,
                          .epoch = o.to_epoch,
                          .station_id = o.target_station_id,
                          .chamber_id = o.target_chamber_id,
                          .accepted_contract_hash = o.accepted_contract_hash,
                          .handoff_commit_hash = commit_hash,
                          .allowed_remaining_step_ids = o.allowed_remaining_step_ids,
                          .committed_at_ms = commit.committed_at_ms};
}

}  // namespace tarno::core
