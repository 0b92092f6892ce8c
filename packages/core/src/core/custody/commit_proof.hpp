#pragma once

// The whole handoff transcript as the service hands it to the target Station, which verifies
// every signature in it itself and obtains the committed custody.

#include <cstdint>
#include <expected>

#include "core/availability/availability_attestation.hpp"
#include "core/custody/handoff_commit.hpp"
#include "core/custody/handoff_offer.hpp"
#include "core/custody/source_release.hpp"
#include "core/custody/target_acceptance.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct CustodyCommitProof {
  SignedHandoffOffer offer;
  SignedSourceRelease source_release;
  SignedTargetAcceptance target_acceptance;
  SignedAvailabilityAttestation target_availability;
  SignedHandoffCommit commit;
  // Travels outside every signature: the release is checked with it as delivered.
  SigningKeyMetadata source_key;

  // The proof's attestation must be `attestation`; then the commit, verified from the custody
  // state the offer starts from, with `config_revision` and `attestation` for the target.
  std::expected<CommittedCustody, DomainError> verify(
      const SigningKeyMetadata& service_key, const SigningKeyMetadata& target_key,
      std::uint64_t config_revision, const SignedAvailabilityAttestation& attestation,
      std::int64_t now_ms) const;

  bool operator==(const CustodyCommitProof&) const = default;
};
// Each member by its own reader (the signed ones check their hashes); read only.
bool read_json(json::Reader& reader, CustodyCommitProof& value);

}  // namespace tarno::core
