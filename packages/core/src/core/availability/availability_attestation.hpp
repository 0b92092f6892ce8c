#pragma once

// A Station's short-lived, signed statement of its availability: an evaluated decision, dated
// and bound to the Station, hashed and signed with the Station's device key. Reading checks JSON
// types only; a holder of a received attestation relies on it only after `verify`.

#include <cstdint>
#include <expected>
#include <string>

#include "core/availability/availability_decision.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct AvailabilityAttestation {
  StationId station_id;
  AvailabilityDecision decision;
  std::int64_t observed_at_ms = 0;
  std::int64_t expires_at_ms = 0;  // inclusive; at most 300000 ms after observed_at_ms
  bool operator==(const AvailabilityAttestation&) const = default;
};
TARNO_JSON_DECLARE(AvailabilityAttestation);

struct SignedAvailabilityAttestation {
  AvailabilityAttestation attestation;
  ContentHash attestation_hash;
  DetachedSignature station_signature;

  // The bytes the Station signs: the canonical JSON of {"domain":
  // "tarno.station.availability.v1", "attestation_hash", "attestation"}. Applies the attestation
  // rules first, so an invalid attestation is never hashed or signed.
  static std::expected<std::string, DomainError> signing_bytes_for(
      const AvailabilityAttestation& attestation);
  // The record with the attestation's fresh hash and the given signature, which is not checked.
  static std::expected<SignedAvailabilityAttestation, DomainError> make(
      AvailabilityAttestation attestation, DetachedSignature station_signature);

  // Station id and reason code, the instants against `now_ms` (at most 30000 ms ahead of it,
  // not expired), the hash, then the signature by `trusted`. Whether the decision accepts new
  // Passages is the caller's question.
  std::expected<void, DomainError> verify(const SigningKeyMetadata& trusted,
                                          std::int64_t now_ms) const;

  bool operator==(const SignedAvailabilityAttestation&) const = default;
};
TARNO_JSON_DECLARE(SignedAvailabilityAttestation);

}  // namespace tarno::core
