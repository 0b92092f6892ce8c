#pragma once

// The target Station's signed acceptance of custody for exactly one verified offer, tied to
// the configuration revision it runs and the availability attestation it holds. Signed with
// the Station's device key.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/availability/availability_attestation.hpp"
#include "core/custody/custody_epoch.hpp"
#include "core/custody/handoff_offer.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct TargetAcceptanceBody {
  static constexpr std::uint16_t kSchemaVersion = 1;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid handoff_id;
  ContentHash offer_hash;
  PassageId passage_id;
  CustodyEpoch to_epoch;
  StationId target_station_id;
  ChamberId target_chamber_id;
  std::uint64_t config_revision = 0;               // never 0 once verified
  std::uint64_t availability_policy_revision = 0;  // never 0 once verified
  ContentHash availability_policy_hash;
  ContentHash availability_attestation_hash;
  std::int64_t accepted_at_ms = 0;

  // The body for `offer` under the Station's configuration revision and attestation. Neither
  // verifies the attestation nor asks whether it accepts new Passages: verify_for_offer does.
  static std::expected<TargetAcceptanceBody, DomainError> for_offer(
      const VerifiedHandoffOffer& offer, std::uint64_t config_revision,
      const SignedAvailabilityAttestation& attestation, std::int64_t accepted_at_ms);

  bool operator==(const TargetAcceptanceBody&) const = default;
};
TARNO_JSON_DECLARE(TargetAcceptanceBody);

struct SignedTargetAcceptance {
  static constexpr std::string_view kSigningDomain = "tarno.custody.target-acceptance.v1";

  TargetAcceptanceBody acceptance;
  ContentHash acceptance_hash;
  DetachedSignature target_signature;

  // The canonical {"domain", "content_hash", "content"} the device key signs.
  static std::expected<std::string, DomainError> signing_bytes_for(
      const TargetAcceptanceBody& body);
  // Hashes the body; neither the body's rules nor the signature are tested here.
  static std::expected<SignedTargetAcceptance, DomainError> make(
      TargetAcceptanceBody body, DetachedSignature target_signature);

  // The hash test every reader runs.
  std::expected<void, DomainError> verify_integrity() const;
  // The hash, `now_ms` >= 1, schema, revisions, the offer binding and window, the attestation
  // (verified by `target_key` at `now_ms`) against the body and `config_revision`, then the
  // signature by `target_key`.
  std::expected<std::reference_wrapper<const SignedTargetAcceptance>, DomainError> verify_for_offer(
      const VerifiedHandoffOffer& offer, const SigningKeyMetadata& target_key,
      std::uint64_t config_revision, const SignedAvailabilityAttestation& attestation,
      std::int64_t now_ms) const;

  bool operator==(const SignedTargetAcceptance&) const = default;
};
// Reads the twin SignedTargetAcceptanceWire, then verify_integrity.
TARNO_JSON_DECLARE(SignedTargetAcceptance);

// What the target Station sends to the service; written only.
struct TargetAcceptanceReceipt {
  SignedTargetAcceptance acceptance;
  SignedAvailabilityAttestation availability;
};
void write_json(json::Writer& writer, const TargetAcceptanceReceipt& value);

}  // namespace tarno::core
