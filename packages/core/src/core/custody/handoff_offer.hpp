#pragma once

// The service's signed offer that opens a custody handoff: custody of a Passage, at an epoch
// and a checkpoint, moves from a source Station to a target Station and Chamber. The Station
// only reads and verifies offers; releases and acceptances are built from a verified offer.

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "core/custody/custody_checkpoint.hpp"
#include "core/custody/custody_epoch.hpp"
#include "core/custody/custody_state.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct HandoffOfferBody {
  static constexpr std::uint16_t kSchemaVersion = 1;
  static constexpr std::size_t kMaxRemainingSteps = 512;
  static constexpr std::int64_t kMaxLifetimeMs = 900000;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid handoff_id;
  PassageId passage_id;
  ContentHash accepted_contract_hash;
  CustodyEpoch from_epoch;
  CustodyEpoch to_epoch;
  CustodyCheckpoint completed;
  StationId source_station_id;
  StationId target_station_id;
  ChamberId target_chamber_id;
  // Ordered by the ids' 128-bit value, without repeats, as it is hashed and signed.
  std::set<StepId> allowed_remaining_step_ids;
  std::int64_t issued_at_ms = 0;
  std::int64_t expires_at_ms = 0;  // inclusive; at most 900000 ms after issued_at_ms
  std::string reason_code;

  // The body's own rules, without clock or custody state.
  std::expected<void, DomainError> validate() const;

  bool operator==(const HandoffOfferBody&) const = default;
};
TARNO_JSON_DECLARE(HandoffOfferBody);

// 1 to 128 bytes of "a"-"z", "0"-"9" and "_".
std::expected<void, DomainError> validate_reason_code(std::string_view reason_code);

class VerifiedHandoffOffer;

struct SignedHandoffOffer {
  static constexpr std::string_view kSigningDomain = "tarno.custody.offer.v1";

  HandoffOfferBody offer;
  ContentHash offer_hash;
  DetachedSignature tarno_signature;

  // The body rules and the hash; what every reader runs.
  std::expected<void, DomainError> verify_integrity() const;
  // Integrity, the clock (issued at most 30000 ms ahead of `now_ms`, not expired), the custody
  // state, then the service's signature by `service_key`.
  // The result borrows this offer, so a temporary cannot be verified.
  std::expected<VerifiedHandoffOffer, DomainError> verify_for_state(
      const SigningKeyMetadata& service_key, const CurrentCustodyState& state,
      std::int64_t now_ms) const&;
  std::expected<VerifiedHandoffOffer, DomainError> verify_for_state(
      const SigningKeyMetadata& service_key, const CurrentCustodyState& state,
      std::int64_t now_ms) const&& = delete;

  bool operator==(const SignedHandoffOffer&) const = default;
};
// Reads the twin SignedHandoffOfferWire, then verify_integrity.
TARNO_JSON_DECLARE(SignedHandoffOffer);

// An offer that has passed verify_for_state: the only input from which releases and
// acceptances are built. Borrows the offer, which must outlive it.
class VerifiedHandoffOffer {
 public:
  const SignedHandoffOffer& signed_offer() const { return *offer_; }
  const HandoffOfferBody& body() const { return offer_->offer; }

 private:
  friend struct SignedHandoffOffer;
  explicit VerifiedHandoffOffer(const SignedHandoffOffer& offer) : offer_(&offer) {}
  const SignedHandoffOffer* offer_;
};

}  // namespace tarno::core
