/*
 * Validates, signs and approves an owner's recovery command. The body's own rules cover ids,
 * owner, target list and time window without reading a clock; ensure_current repeats them and adds
 * the caller's time. The signed form goes through one shared spec for building and checking. A
 * successful verify_station_approval yields the proof object that later steps, including the check
 * of a recovery result, take in place of the bare command.
 */
#include "core/recovery/recovery_command.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/domain/domain_failure.hpp"
#include "core/domain/saturating.hpp"
#include "core/domain/text.hpp"
#include "core/recovery/journal_order.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr auto kRecoveryCommandBody = json::record<RecoveryCommandBody>(
    "RecoveryCommandBody", json::field("schema_version", &RecoveryCommandBody::schema_version),
    json::field("command_id", &RecoveryCommandBody::command_id),
    json::field("station_id", &RecoveryCommandBody::station_id),
    json::field("passage_id", &RecoveryCommandBody::passage_id),
    json::field("authorized_owner", &RecoveryCommandBody::authorized_owner),
    json::field("expected_journal_head", &RecoveryCommandBody::expected_journal_head),
    json::field("targets", &RecoveryCommandBody::targets),
    json::field("idempotency_key", &RecoveryCommandBody::idempotency_key),
    json::field("issued_at_ms", &RecoveryCommandBody::issued_at_ms),
    json::field("expires_at_ms", &RecoveryCommandBody::expires_at_ms));

// Signing, building, the integrity check and the signature check all take this one spec, so they
// agree on the domain, the fields and the body rules.
constexpr SignedRecordSpec<SignedRecoveryCommand, RecoveryCommandBody> kSignedRecoveryCommand{
    .name = "SignedRecoveryCommandWire",
    .hash_label = "recovery command",
    .separator = SigningSeparator::domain(SignedRecoveryCommand::kSigningDomain),
    .body = {"command", &SignedRecoveryCommand::command},
    .hash = {"command_hash", &SignedRecoveryCommand::command_hash},
    .signature = {"owner_signature", &SignedRecoveryCommand::owner_signature},
    .validate = [](const RecoveryCommandBody& body) { return body.validate(); }};

}  // namespace

TARNO_JSON_RECORD(RecoveryCommandBody, kRecoveryCommandBody)
TARNO_SIGNED_RECORD(SignedRecoveryCommand, kSignedRecoveryCommand)

std::expected<void, DomainError> RecoveryCommandBody::validate() const {
  if (schema_version != kSchemaVersion)
    return fail(
        DomainError::unsupported_schema("recovery protocol", kSchemaVersion, schema_version));
  if (auto ok = require_not_nil("recovery_command_id", command_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_station_id", station_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_passage_id", passage_id); !ok) return ok;
  if (auto ok = require_not_nil("actor_id", authorized_owner.id); !ok) return ok;
  // Only a user can own a recovery command; an actor of another kind is refused even with a valid
  // id.
  if (authorized_owner.kind != ActorKind::User) return fail(DomainError::wrong_approver());
  if (auto ok = validate_text("recovery_idempotency_key", idempotency_key, kMaxIdempotencyKeyBytes);
      !ok)
    return ok;
  if (targets.empty()) return fail(DomainError::empty_field("recovery targets"));
  if (targets.size() > kMaxTargets)
    return fail(DomainError::field_too_long("recovery_targets", kMaxTargets));
  // issued_at_ms >= 1 keeps the difference from overflowing.
  if (issued_at_ms < 1 || expires_at_ms <= issued_at_ms ||
      expires_at_ms - issued_at_ms > kMaxLifetimeMs)
    return fail(DomainError::invalid_time_range("recovery command"));
  // Sequences 9, 7, 4 pass; 4, 7 and 9, 9 fail on order. The second lambda spells out its
  // reference return type because the helper keeps a pointer to the previous binding across
  // iterations, and a returned copy would be gone by then.
  return detail::check_reverse_journal_order(
      std::span<const RecoveryChangeBinding>(targets),
      [](const RecoveryChangeBinding& target) { return target.validate(); },
      [](const RecoveryChangeBinding& target) -> const RecoveryChangeBinding& { return target; },
      "recovery targets", "recovery target binding");
}

// Validation comes first, so a malformed body reports its own fault and not an expiry.
std::expected<void, DomainError> RecoveryCommandBody::ensure_current(std::int64_t now_ms) const {
  if (auto ok = validate(); !ok) return ok;
  if (now_ms < 1) return fail(DomainError::invalid_time_range("recovery verification"));
  // Expiry is exclusive here: with expires_at_ms 5000, a now_ms of 4999 passes and 5000 fails.
  if (expires_at_ms <= now_ms) return fail(DomainError::recovery_command_expired(expires_at_ms));
  // At now_ms 1000000 an issue time of 1300000 passes and 1300001 fails. The sum saturates, so a
  // clock value near the type's maximum cannot overflow.
  if (issued_at_ms > saturating_add(now_ms, kMaxIssueAheadMs))
    return fail(DomainError::recovery_command_issued_in_future(issued_at_ms, now_ms));
  return {};
}

std::expected<std::string, DomainError> SignedRecoveryCommand::signing_bytes_for(
    const RecoveryCommandBody& body) {
  // The qualifier is needed: a bare name would find this member function before the free template.
  return core::signing_bytes_for(kSignedRecoveryCommand, body);
}

std::expected<SignedRecoveryCommand, DomainError> SignedRecoveryCommand::make(
    RecoveryCommandBody body, DetachedSignature owner_signature) {
  return make_signed_record(kSignedRecoveryCommand, std::move(body), std::move(owner_signature));
}

// Reads no clock, so a command can be approved here and already be expired. Callers test the time
// separately through the proof's ensure_current.
std::expected<AuthorizedRecoveryCommand, DomainError>
SignedRecoveryCommand::verify_station_approval(const SigningKeyMetadata& trusted,
                                               const ActorRef& approver) const& {
  if (auto intact = verify_integrity(kSignedRecoveryCommand, *this); !intact)
    return fail(intact.error());
  if (auto ok = require_not_nil("actor_id", approver.id); !ok) return fail(ok.error());
  // The approver must be a user and have the same id as the owner named in the signed body; a
  // different user is refused before the signature is looked at.
  if (approver.kind != ActorKind::User || command.authorized_owner.kind != ActorKind::User ||
      approver.id != command.authorized_owner.id)
    return fail(DomainError::wrong_approver());
  if (auto signature = verify_record_signature(kSignedRecoveryCommand, *this, trusted); !signature)
    return fail(signature.error());
  // The proof's constructor is private, so this return after all the checks is how a caller
  // obtains one. It stores the address of this record, which must stay alive and in place.
  return AuthorizedRecoveryCommand(*this);
}

}  // namespace tarno::core
