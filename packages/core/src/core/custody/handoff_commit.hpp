#pragma once

// The service's signed commit that closes a custody handoff, naming the offer, the release and
// the acceptance by their hashes; and the committed custody that a verified commit yields.

#include <cstdint>
#include <expected>
#include <set>
#include <string_view>

#include "core/availability/availability_attestation.hpp"
#include "core/custody/custody_epoch.hpp"
#include "core/custody/custody_state.hpp"
#include "core/custody/handoff_offer.hpp"
#include "core/custody/source_release.hpp"
#include "core/custody/target_acceptance.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct HandoffCommitBody {
  static constexpr std::uint16_t kSchemaVersion = 1;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid handoff_id;
  PassageId passage_id;
  CustodyEpoch from_epoch;
  CustodyEpoch to_epoch;
  ContentHash offer_hash;
  ContentHash source_release_hash;
  ContentHash target_acceptance_hash;
  std::int64_t committed_at_ms = 0;

  // Schema, the seven members bound to the signed records, then the time order.
  std::expected<void, DomainError> validate_for(const SignedHandoffOffer& offer,
                                                const SignedSourceRelease& release,
                                                const SignedTargetAcceptance& acceptance) const;

  bool operator==(const HandoffCommitBody&) const = default;
};
TARNO_JSON_DECLARE(HandoffCommitBody);

// Custody epoch `epoch` of a Passage, held by the offer's target Station and Chamber from
// `committed_at_ms` on. Only a verified commit makes one.
struct CommittedCustody {
  PassageId passage_id;
  CustodyEpoch epoch;
  StationId station_id;
  ChamberId chamber_id;
  ContentHash accepted_contract_hash;
  ContentHash handoff_commit_hash;
  std::set<StepId> allowed_remaining_step_ids;
  std::int64_t committed_at_ms = 0;

  bool operator==(const CommittedCustody&) const = default;
};

struct SignedHandoffCommit {
  static constexpr std::string_view kSigningDomain = "tarno.custody.commit.v1";

  HandoffCommitBody commit;
  ContentHash commit_hash;
  DetachedSignature tarno_signature;

  // The hash test every reader runs; the signature is not examined.
  std::expected<void, DomainError> verify_integrity() const;

  // The hash, the clock (`now_ms` >= 1, committed at most 30000 ms ahead of it), then, as of
  // `committed_at_ms`, the offer, the release (under `source_key` as delivered), the acceptance
  // and the commit's bindings, and last the service's signature.
  std::expected<CommittedCustody, DomainError> verify(
      const SignedHandoffOffer& offer, const SignedSourceRelease& release,
      const SignedTargetAcceptance& acceptance, const SigningKeyMetadata& service_key,
      const SigningKeyMetadata& source_key, const SigningKeyMetadata& target_key,
      const CurrentCustodyState& state, std::uint64_t config_revision,
      const SignedAvailabilityAttestation& attestation, std::int64_t now_ms) const;

  bool operator==(const SignedHandoffCommit&) const = default;
};
// Reads the twin SignedHandoffCommitWire, then verify_integrity.
TARNO_JSON_DECLARE(SignedHandoffCommit);

}  // namespace tarno::core
