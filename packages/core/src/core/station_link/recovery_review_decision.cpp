#include "core/station_link/recovery_review_decision.hpp"

#include <algorithm>

#include "core/crypto/signed_record.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using Kind = RecoveryReviewDecisionKind;
constexpr auto kKind = json::enum_spec<Kind>(
    "RecoveryReviewDecisionKind", json::EnumName<Kind>{Kind::Denied, "denied"},
    json::EnumName<Kind>{Kind::Failed, "failed"},
    json::EnumName<Kind>{Kind::EffectUnknown, "effect_unknown"});

using Body = RecoveryReviewDecisionBody;
constexpr auto kBody = json::record<Body>(
    "RecoveryReviewDecisionBody", json::field("schema_version", &Body::schema_version),
    json::field("review_id", &Body::review_id), json::field("review_hash", &Body::review_hash),
    json::field("command_hash", &Body::command_hash), json::field("station_id", &Body::station_id),
    json::field("passage_id", &Body::passage_id),
    json::field("authorized_owner", &Body::authorized_owner),
    json::field("decision", &Body::decision), json::field("reason_code", &Body::reason_code),
    json::field("decided_at_ms", &Body::decided_at_ms));

std::unexpected<DomainError> fail(DomainError error) {
  return std::unexpected(std::move(error));
}

bool is_reason_code_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::expected<void, DomainError> validate_decision(const Body& body) {
  constexpr std::string_view kReasonCode = "Station recovery reason code";
  if (body.schema_version != Body::kSchemaVersion)
    return fail(DomainError::unsupported_schema("Station recovery decision", Body::kSchemaVersion,
                                                body.schema_version));
  if (auto ok = require_not_nil("recovery_decision_review_id", body.review_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_decision_station_id", body.station_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_decision_passage_id", body.passage_id); !ok) return ok;
  if (auto ok = require_not_nil("actor_id", body.authorized_owner.id); !ok) return ok;
  if (body.decided_at_ms < 1) return fail(DomainError::invalid_time_range("recovery decision"));
  if (auto ok = validate_text(kReasonCode, body.reason_code, Body::kMaxReasonCodeBytes); !ok)
    return ok;
  if (!std::ranges::all_of(body.reason_code, is_reason_code_byte))
    return fail(DomainError::invalid_encoding(kReasonCode));
  return {};
}

using Signed = SignedRecoveryReviewDecision;
constexpr SignedRecordSpec<Signed, Body> kSigned{
    .name = "SignedRecoveryReviewDecisionWire",
    .hash_label = "recovery review decision",
    .separator = SigningSeparator::domain(Signed::kSigningDomain),
    .body = {"decision", &Signed::decision},
    .hash = {"decision_hash", &Signed::decision_hash},
    .signature = {"station_signature", &Signed::station_signature},
    .validate = &validate_decision};

}  // namespace

TARNO_JSON_ENUM(RecoveryReviewDecisionKind, kKind)

TARNO_JSON_RECORD(RecoveryReviewDecisionBody, kBody)
TARNO_SIGNED_RECORD(SignedRecoveryReviewDecision, kSigned)

std::expected<std::string, DomainError> SignedRecoveryReviewDecision::signing_bytes_for(
    const RecoveryReviewDecisionBody& decision) {
  return core::signing_bytes_for(kSigned, decision);
}

std::expected<SignedRecoveryReviewDecision, DomainError> SignedRecoveryReviewDecision::make(
    RecoveryReviewDecisionBody decision, DetachedSignature station_signature) {
  return make_signed_record(kSigned, std::move(decision), std::move(station_signature));
}

}  // namespace tarno::core
