/*
 * Checks a handoff commit against the offer, release and acceptance it closes, and turns a valid
 * one into the custody the target now holds. verify starts with the commit's own integrity and
 * date, then verifies the offer, whose verified form the release and acceptance checks need. Only
 * then does it compare the commit with all three records and check the service's signature. A
 * failure at any step returns that error and no custody.
 */
#include "core/custody/handoff_commit.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/custody/custody_clock.hpp"
#include "core/domain/domain_failure.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr std::string_view kCommitLabel = "custody handoff commit";

constexpr auto kHandoffCommitBody = json::record<HandoffCommitBody>(
    "HandoffCommitBody", json::field("schema_version", &HandoffCommitBody::schema_version),
    json::field("handoff_id", &HandoffCommitBody::handoff_id),
    json::field("passage_id", &HandoffCommitBody::passage_id),
    json::field("from_epoch", &HandoffCommitBody::from_epoch),
    json::field("to_epoch", &HandoffCommitBody::to_epoch),
    json::field("offer_hash", &HandoffCommitBody::offer_hash),
    json::field("source_release_hash", &HandoffCommitBody::source_release_hash),
    json::field("target_acceptance_hash", &HandoffCommitBody::target_acceptance_hash),
    json::field("committed_at_ms", &HandoffCommitBody::committed_at_ms));

// One description of the record serves both verify_integrity and the signature check, so the two
// work from the same body, hash and signature members.
constexpr SignedRecordSpec<SignedHandoffCommit, HandoffCommitBody> kSignedHandoffCommit{
    .name = "SignedHandoffCommitWire",
    .hash_label = kCommitLabel,
    .separator = SigningSeparator::domain(SignedHandoffCommit::kSigningDomain),
    .body = {"commit", &SignedHandoffCommit::commit},
    .hash = {"commit_hash", &SignedHandoffCommit::commit_hash},
    .signature = {"tarno_signature", &SignedHandoffCommit::tarno_signature}};

}  // namespace

TARNO_JSON_RECORD(HandoffCommitBody, kHandoffCommitBody)
TARNO_SIGNED_RECORD(SignedHandoffCommit, kSignedHandoffCommit)

std::expected<void, DomainError> HandoffCommitBody::validate_for(
    const SignedHandoffOffer& offer, const SignedSourceRelease& release,
    const SignedTargetAcceptance& acceptance) const {
  if (schema_version != kSchemaVersion)
    return fail(DomainError::unsupported_schema(kCommitLabel, kSchemaVersion, schema_version));
  const auto& o = offer.offer;
  // The ids and epochs tie the commit to this offer, and the three hashes to these exact signed
  // records. A release or acceptance from another attempt has a different hash and is refused.
  if (handoff_id != o.handoff_id || passage_id != o.passage_id || from_epoch != o.from_epoch ||
      to_epoch != o.to_epoch || offer_hash != offer.offer_hash ||
      source_release_hash != release.release_hash ||
      target_acceptance_hash != acceptance.acceptance_hash)
    return fail(DomainError::parent_mismatch(kCommitLabel, "signed handoff transcript"));
  // The commit may not precede the release or the acceptance, nor follow the offer's expiry. With
  // release at 1000, acceptance at 1200 and expiry at 5000, times from 1200 to 5000 pass, both
  // ends included.
  if (committed_at_ms < release.release.released_at_ms ||
      committed_at_ms < acceptance.acceptance.accepted_at_ms || committed_at_ms > o.expires_at_ms)
    return fail(DomainError::invalid_time_range(kCommitLabel));
  return {};
}

std::expected<void, DomainError> SignedHandoffCommit::verify_integrity() const {
  // The namespace must be written out, because the member of the same name hides the free function
  // here.
  return core::verify_integrity(kSignedHandoffCommit, *this);
}

std::expected<CommittedCustody, DomainError> SignedHandoffCommit::verify(
    const SignedHandoffOffer& offer, const SignedSourceRelease& release,
    const SignedTargetAcceptance& acceptance, const SigningKeyMetadata& service_key,
    const SigningKeyMetadata& source_key, const SigningKeyMetadata& target_key,
    const CurrentCustodyState& state, std::uint64_t config_revision,
    const SignedAvailabilityAttestation& attestation, std::int64_t now_ms) const {
  if (auto ok = verify_integrity(); !ok) return fail(std::move(ok.error()));
  if (auto ok = custody_clock::require_real_now(now_ms); !ok) return fail(std::move(ok.error()));
  // The transcript is judged as of the commit's own time, not now_ms, so a proof checked after the
  // offer has expired is not refused for that delay alone.
  const std::int64_t as_of = commit.committed_at_ms;
  // With now_ms at 100000, a commit dated 130000 passes and one dated 130001 fails. This bound
  // matters because the commit's date then serves as the time for the checks below.
  if (as_of > custody_clock::latest_allowed(now_ms))
    return fail(DomainError::invalid_time_range(kCommitLabel));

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
  if (auto ok = verify_record_signature(kSignedHandoffCommit, *this, service_key); !ok)
    return fail(std::move(ok.error()));

  const auto& o = offer.offer;
  // The new custody takes the offer's target Station, Chamber and to_epoch, not its source values.
  // authorize_post_handoff_action later compares actions with these members, including commit_hash
  // and the commit time.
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
