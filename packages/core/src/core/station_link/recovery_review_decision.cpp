/*
 * Builds and serializes the Station's signed decision on a recovery review. Field tables fix the
 * JSON form, and one signed-record spec joins the body, its hash, the signature and the body rule.
 * A caller gets the bytes to sign from signing_bytes_for, signs them, and passes the same body
 * with the signature to make. Both calls apply the body rule, so an invalid body yields an error
 * from either.
 */
#include "core/station_link/recovery_review_decision.hpp"

#include <algorithm>

#include "core/crypto/signed_record.hpp"
#include "core/domain/domain_failure.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

constexpr auto kRecoveryReviewDecisionKind = json::enum_spec<RecoveryReviewDecisionKind>(
    "RecoveryReviewDecisionKind",
    json::EnumName<RecoveryReviewDecisionKind>{RecoveryReviewDecisionKind::Denied, "denied"},
    json::EnumName<RecoveryReviewDecisionKind>{RecoveryReviewDecisionKind::Failed, "failed"},
    json::EnumName<RecoveryReviewDecisionKind>{RecoveryReviewDecisionKind::EffectUnknown,
                                               "effect_unknown"});

constexpr auto kRecoveryReviewDecisionBody = json::record<RecoveryReviewDecisionBody>(
    "RecoveryReviewDecisionBody",
    json::field("schema_version", &RecoveryReviewDecisionBody::schema_version),
    json::field("review_id", &RecoveryReviewDecisionBody::review_id),
    json::field("review_hash", &RecoveryReviewDecisionBody::review_hash),
    json::field("command_hash", &RecoveryReviewDecisionBody::command_hash),
    json::field("station_id", &RecoveryReviewDecisionBody::station_id),
    json::field("passage_id", &RecoveryReviewDecisionBody::passage_id),
    json::field("authorized_owner", &RecoveryReviewDecisionBody::authorized_owner),
    json::field("decision", &RecoveryReviewDecisionBody::decision),
    json::field("reason_code", &RecoveryReviewDecisionBody::reason_code),
    json::field("decided_at_ms", &RecoveryReviewDecisionBody::decided_at_ms));

// Explicit ranges keep the test independent of the locale; a byte above 127 fails whether char is
// signed or not. For example, "owner_denied" passes and "Owner-denied" fails at its first letter.
bool is_reason_code_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Returns at the first failure, so the order of the tests decides which error a body with several
// faults reports. The two hashes and the decision kind are not examined.
std::expected<void, DomainError> validate_decision(const RecoveryReviewDecisionBody& body) {
  constexpr std::string_view kReasonCode = "Station recovery reason code";
  if (body.schema_version != RecoveryReviewDecisionBody::kSchemaVersion)
    return fail(DomainError::unsupported_schema("Station recovery decision",
                                                RecoveryReviewDecisionBody::kSchemaVersion,
                                                body.schema_version));
  if (auto ok = require_not_nil("recovery_decision_review_id", body.review_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_decision_station_id", body.station_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_decision_passage_id", body.passage_id); !ok) return ok;
  if (auto ok = require_not_nil("actor_id", body.authorized_owner.id); !ok) return ok;
  // The field starts at 0, so a body whose time was not set is refused; 1 is the lowest value
  // accepted.
  if (body.decided_at_ms < 1) return fail(DomainError::invalid_time_range("recovery decision"));
  // The length test has to stay: all_of is true for an empty range, so the byte test below would
  // accept an empty code.
  if (auto ok = validate_text(kReasonCode, body.reason_code,
                              RecoveryReviewDecisionBody::kMaxReasonCodeBytes);
      !ok)
    return ok;
  // Reached with 1 to 128 bytes; "not found" has a valid length but fails here at the space.
  if (!std::ranges::all_of(body.reason_code, is_reason_code_byte))
    return fail(DomainError::invalid_encoding(kReasonCode));
  return {};
}

constexpr SignedRecordSpec<SignedRecoveryReviewDecision, RecoveryReviewDecisionBody>
    kSignedRecoveryReviewDecision{
        .name = "SignedRecoveryReviewDecisionWire",
        .hash_label = "recovery review decision",
        .separator = SigningSeparator::domain(SignedRecoveryReviewDecision::kSigningDomain),
        .body = {"decision", &SignedRecoveryReviewDecision::decision},
        .hash = {"decision_hash", &SignedRecoveryReviewDecision::decision_hash},
        .signature = {"station_signature", &SignedRecoveryReviewDecision::station_signature},
        .validate = &validate_decision};

}  // namespace

TARNO_JSON_ENUM(RecoveryReviewDecisionKind, kRecoveryReviewDecisionKind)

TARNO_JSON_RECORD(RecoveryReviewDecisionBody, kRecoveryReviewDecisionBody)
TARNO_SIGNED_RECORD(SignedRecoveryReviewDecision, kSignedRecoveryReviewDecision)

std::expected<std::string, DomainError> SignedRecoveryReviewDecision::signing_bytes_for(
    const RecoveryReviewDecisionBody& decision) {
  // The core:: prefix is needed: inside this member the plain name finds the member itself, which
  // takes one argument, and lookup stops there.
  return core::signing_bytes_for(kSignedRecoveryReviewDecision, decision);
}

std::expected<SignedRecoveryReviewDecision, DomainError> SignedRecoveryReviewDecision::make(
    RecoveryReviewDecisionBody decision, DetachedSignature station_signature) {
  // The signature is not checked against the body here, so the caller must pass exactly the body
  // whose bytes were signed.
  return make_signed_record(kSignedRecoveryReviewDecision, std::move(decision),
                            std::move(station_signature));
}

}  // namespace tarno::core
