/*
 * Reads a custody commit proof from JSON and verifies it against keys, a config revision, an
 * attestation and a time given by the caller. Verification first compares attestations, then
 * builds a starting custody state from the offer. Both go to the commit's own verify, whose
 * CommittedCustody or error is returned as it is.
 */
#include "core/custody/commit_proof.hpp"

#include "core/custody/custody_state.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

using Proof = CustodyCommitProof;
constexpr auto kProof = json::record<Proof>(
    "CustodyCommitProof", json::field("offer", &Proof::offer),
    json::field("source_release", &Proof::source_release),
    json::field("target_acceptance", &Proof::target_acceptance),
    json::field("target_availability", &Proof::target_availability),
    json::field("commit", &Proof::commit), json::field("source_key", &Proof::source_key));

}  // namespace

bool read_json(json::Reader& reader, CustodyCommitProof& value) {
  return json::read_record(reader, value, kProof);
}

std::expected<CommittedCustody, DomainError> CustodyCommitProof::verify(
    const SigningKeyMetadata& service_key, const SigningKeyMetadata& target_key,
    std::uint64_t config_revision, const SignedAvailabilityAttestation& attestation,
    std::int64_t now_ms) const {
  // Before any signature work.
  if (target_availability != attestation)
    return std::unexpected(DomainError::parent_mismatch("custody commit proof availability",
                                                        "current target availability"));
  const auto& o = offer.offer;
  // The starting state is taken from the offer itself, not from a record the caller holds. make
  // still refuses a nil Passage or Station id and a checkpoint whose counts and heads disagree.
  auto state = CurrentCustodyState::make(o.passage_id, o.accepted_contract_hash, o.from_epoch,
                                         o.source_station_id, o.completed);
  if (!state) return std::unexpected(std::move(state.error()));
  return commit.verify(offer, source_release, target_acceptance, service_key, source_key,
                       target_key, *state, config_revision, attestation, now_ms);
}

}  // namespace tarno::core
