/*
 * Creates and verifies short-lived signed statements about a station's availability. Signing and
 * construction go through the shared signed-record functions with attestation_rules as the body
 * rule. Verification repeats the identity checks, adds limits relative to the current time, and
 * then recomputes the hash and the signed payload with the same spec keys. Reading JSON applies
 * none of this, so verify must run before a received record is relied on.
 */
#include "core/availability/availability_attestation.hpp"

#include <limits>

#include "core/crypto/signed_record.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr std::size_t kMaxAttestationReasonBytes = 128;
constexpr std::int64_t kMaxLifetimeMs = 300000;
constexpr std::int64_t kMaxAheadMs = 30000;
constexpr std::string_view kAttestationLabel = "availability attestation";

// Every time failure yields this same error, so it does not tell which bound was broken.
std::unexpected<DomainError> time_range() {
  return std::unexpected(DomainError::invalid_time_range(kAttestationLabel));
}

// Rules 1 to 3, shared by signing and verifying.
std::expected<void, DomainError> identity_rules(const AvailabilityAttestation& a) {
  if (auto id = require_not_nil("availability_attestation_station_id", a.station_id); !id)
    return id;
  return validate_text("availability_decision_reason", a.decision.reason_code,
                       kMaxAttestationReasonBytes);
}

// Needs no clock: it tests only how the two instants relate. Observed at 1000 with expiry at
// 301000 is exactly the allowed 300000 ms, and 301001 is refused. Testing observed_at_ms < 1 and
// the order first keeps the later subtraction from overflowing.
std::expected<void, DomainError> attestation_rules(const AvailabilityAttestation& a) {
  if (auto identity = identity_rules(a); !identity) return identity;
  // A zero policy revision is reported as a time range error, like the instants.
  if (a.observed_at_ms < 1 || a.decision.policy_revision == 0 ||
      a.expires_at_ms <= a.observed_at_ms || a.expires_at_ms - a.observed_at_ms > kMaxLifetimeMs)
    return time_range();
  return {};
}

// The separator, keys and label are also read by verify, so signing and verifying build the
// payload from the same values.
constexpr SignedRecordSpec<SignedAvailabilityAttestation, AvailabilityAttestation>
    kSignedAvailabilityAttestation{
        .name = "SignedAvailabilityAttestation",
        .hash_label = kAttestationLabel,
        .separator = SigningSeparator::domain("tarno.station.availability.v1"),
        .body = {"attestation", &SignedAvailabilityAttestation::attestation},
        .hash = {"attestation_hash", &SignedAvailabilityAttestation::attestation_hash},
        .signature = {"station_signature", &SignedAvailabilityAttestation::station_signature},
        .validate = &attestation_rules};

constexpr auto kAttestation = json::record<AvailabilityAttestation>(
    "AvailabilityAttestation", json::field("station_id", &AvailabilityAttestation::station_id),
    json::field("decision", &AvailabilityAttestation::decision),
    json::field("observed_at_ms", &AvailabilityAttestation::observed_at_ms),
    json::field("expires_at_ms", &AvailabilityAttestation::expires_at_ms));

// A plain record reader: no hash or rule is checked while reading.
constexpr auto kSignedRecord = json::record<SignedAvailabilityAttestation>(
    "SignedAvailabilityAttestation",
    json::field("attestation", &SignedAvailabilityAttestation::attestation),
    json::field("attestation_hash", &SignedAvailabilityAttestation::attestation_hash),
    json::field("station_signature", &SignedAvailabilityAttestation::station_signature));

}  // namespace

// Both types use the plain record macro, so a record with a wrong hash still reads and is refused
// later by verify.
TARNO_JSON_RECORD(AvailabilityAttestation, kAttestation)
TARNO_JSON_RECORD(SignedAvailabilityAttestation, kSignedRecord)

std::expected<std::string, DomainError> SignedAvailabilityAttestation::signing_bytes_for(
    const AvailabilityAttestation& attestation) {
  return core::signing_bytes_for(kSignedAvailabilityAttestation, attestation);
}

std::expected<SignedAvailabilityAttestation, DomainError> SignedAvailabilityAttestation::make(
    AvailabilityAttestation attestation, DetachedSignature station_signature) {
  return make_signed_record(kSignedAvailabilityAttestation, std::move(attestation),
                            std::move(station_signature));
}

// Cheap checks come first and the signature last. A failure at any step returns at once, so the
// signature is checked only for an attestation that is current and matches its hash.
std::expected<void, DomainError> SignedAvailabilityAttestation::verify(
    const SigningKeyMetadata& trusted, std::int64_t now_ms) const {
  const auto& a = attestation;
  if (auto identity = identity_rules(a); !identity) return identity;

  // Also refuses a clock value below 1, so an unset time of 0 cannot pass as the present.
  if (now_ms < 1 || a.decision.policy_revision == 0 || a.observed_at_ms < 1) return time_range();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Allows the station's clock to run ahead: with now_ms 1000000, an observation up to 1030000 is
  // accepted. Near the top of the 64-bit range the sum would overflow, so it is capped at the
  // maximum.
  const std::int64_t latest_observed = now_ms > kMax - kMaxAheadMs ? kMax : now_ms + kMaxAheadMs;
  // Expiry is inclusive: now_ms equal to expires_at_ms passes, one millisecond later fails. The
  // order test precedes the subtraction, which therefore sees a positive difference.
  if (a.observed_at_ms > latest_observed || a.expires_at_ms <= a.observed_at_ms ||
      now_ms > a.expires_at_ms || a.expires_at_ms - a.observed_at_ms > kMaxLifetimeMs)
    return time_range();

  // The canonical bytes are made once and used for both the hash and the signed payload, so both
  // cover identical content.
  auto canonical = canonical_json_bytes(a);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  if (ContentHash::digest(*canonical) != attestation_hash)
    return std::unexpected(DomainError::hash_mismatch(kSignedAvailabilityAttestation.hash_label));

  // Must match what signing_bytes_for produces, or a genuine signature would fail to verify.
  auto bytes = signing_payload_bytes(kSignedAvailabilityAttestation.separator,
                                     kSignedAvailabilityAttestation.body.key, *canonical,
                                     kSignedAvailabilityAttestation.hash.key, attestation_hash);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return verify_detached_signature(trusted, station_signature, *bytes);
}

}  // namespace tarno::core
