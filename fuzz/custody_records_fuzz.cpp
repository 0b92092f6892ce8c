// Feeds arbitrary bytes to the readers of the signed custody records: the commit proof and each
// record on its own. Each must refuse cleanly or read a record that round-trips, and the
// verifications (offer against its own custody state, release, acceptance, the whole proof)
// must run without fault.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/availability/availability_attestation.hpp"
#include "core/custody/commit_proof.hpp"
#include "core/custody/custody_state.hpp"
#include "core/custody/handoff_commit.hpp"
#include "core/custody/handoff_offer.hpp"
#include "core/custody/source_release.hpp"
#include "core/custody/target_acceptance.hpp"
#include "fuzz_support.hpp"

namespace core = tarno::core;
namespace json = tarno::json;
using tarno::fuzz::read_round_trip;
using tarno::fuzz::require_round_trip;
using tarno::fuzz::service_key;
using tarno::fuzz::source_key;
using tarno::fuzz::target_key;

namespace {

// The offer verified against the custody state it starts from, then a release and an
// acceptance, when given, against it.
void verify_transcript(const core::SignedHandoffOffer& offer,
                       const core::SignedSourceRelease* release,
                       const core::SignedTargetAcceptance* acceptance,
                       const core::SignedAvailabilityAttestation* attestation,
                       const core::SigningKeyMetadata& release_key) {
  const auto& o = offer.offer;
  const auto state = core::CurrentCustodyState::make(
      o.passage_id, o.accepted_contract_hash, o.from_epoch, o.source_station_id, o.completed);
  if (!state) return;
  const auto verified = offer.verify_for_state(service_key(), *state, o.issued_at_ms);
  if (!verified) return;
  (void)core::SourceReleaseBody::for_offer(*verified, o.issued_at_ms);
  if (release)
    (void)release->verify_for_offer(*verified, release_key, release->release.released_at_ms);
  if (acceptance && attestation) {
    const auto& a = acceptance->acceptance;
    (void)core::TargetAcceptanceBody::for_offer(*verified, a.config_revision, *attestation,
                                                a.accepted_at_ms);
    (void)acceptance->verify_for_offer(*verified, target_key(), a.config_revision, *attestation,
                                       a.accepted_at_ms);
  }
}

void check_proof(const core::CustodyCommitProof& proof) {
  require_round_trip(proof.offer);
  require_round_trip(proof.source_release);
  require_round_trip(proof.target_acceptance);
  require_round_trip(proof.target_availability);
  require_round_trip(proof.commit);
  verify_transcript(proof.offer, &proof.source_release, &proof.target_acceptance,
                    &proof.target_availability, proof.source_key);
  const auto config = proof.target_acceptance.acceptance.config_revision;
  const auto at = proof.commit.commit.committed_at_ms;
  (void)proof.verify(service_key(), target_key(), config, proof.target_availability, at);
  (void)proof.verify(service_key(), target_key(), config, proof.target_availability, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto proof = json::from_text<core::CustodyCommitProof>(text)) check_proof(*proof);
  if (const auto offer = read_round_trip<core::SignedHandoffOffer>(text))
    verify_transcript(*offer, nullptr, nullptr, nullptr, source_key());
  (void)read_round_trip<core::SignedSourceRelease>(text);
  (void)read_round_trip<core::SignedTargetAcceptance>(text);
  (void)read_round_trip<core::SignedHandoffCommit>(text);
  (void)read_round_trip<core::HandoffOfferBody>(text);
  return 0;
}
