/*
 * Checks what a Station reports after a recovery and ties that report to the command it answers.
 * Each outcome is validated on its own, then the body checks the list's size, times and order. The
 * signed form can be tested alone with verify_integrity, or against an approved command with
 * verify_for_command. The latter pairs outcomes with targets by position, so a result must keep
 * the command's order and cover every target, failed ones included.
 */
#include "core/recovery/recovery_result.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/domain/domain_failure.hpp"
#include "core/domain/text.hpp"
#include "core/recovery/journal_order.hpp"
#include "core/recovery/recovery_command.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using Status = RecoveryEntryStatus;
constexpr auto kStatus = json::enum_spec<Status>(
    "RecoveryEntryStatus", json::EnumName<Status>{Status::Restored, "restored"},
    json::EnumName<Status>{Status::Compensated, "compensated"},
    json::EnumName<Status>{Status::Conflict, "conflict"},
    json::EnumName<Status>{Status::Failed, "failed"});

constexpr auto kRecoveryEntryOutcome = json::record<RecoveryEntryOutcome>(
    "RecoveryEntryOutcome", json::field("target", &RecoveryEntryOutcome::target),
    json::field("status", &RecoveryEntryOutcome::status),
    json::field("evidence_hash", &RecoveryEntryOutcome::evidence_hash),
    json::field("reason_code", &RecoveryEntryOutcome::reason_code));

constexpr auto kRecoveryResultBody = json::record<RecoveryResultBody>(
    "RecoveryResultBody", json::field("schema_version", &RecoveryResultBody::schema_version),
    json::field("command_id", &RecoveryResultBody::command_id),
    json::field("command_hash", &RecoveryResultBody::command_hash),
    json::field("station_id", &RecoveryResultBody::station_id),
    json::field("passage_id", &RecoveryResultBody::passage_id),
    json::field("started_at_ms", &RecoveryResultBody::started_at_ms),
    json::field("completed_at_ms", &RecoveryResultBody::completed_at_ms),
    json::field("outcomes", &RecoveryResultBody::outcomes));

constexpr SignedRecordSpec<SignedRecoveryResult, RecoveryResultBody> kSignedRecoveryResult{
    .name = "SignedRecoveryResultWire",
    .hash_label = "recovery result",
    .separator = SigningSeparator::domain(SignedRecoveryResult::kSigningDomain),
    .body = {"result", &SignedRecoveryResult::result},
    .hash = {"result_hash", &SignedRecoveryResult::result_hash},
    .signature = {"station_signature", &SignedRecoveryResult::station_signature},
    .validate = [](const RecoveryResultBody& body) { return body.validate(); }};

constexpr std::size_t kMaxResultReasonBytes = 128;

// Lower-case ASCII letters, digits and underscore: "disk_full" passes, "Disk-full" fails on the
// capital and the hyphen.
bool is_result_reason_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The two successful statuses carry evidence; Conflict and Failed do not. A new status counts as
// having none until it is added here.
bool has_evidence(RecoveryEntryStatus status) {
  return status == RecoveryEntryStatus::Restored || status == RecoveryEntryStatus::Compensated;
}

}  // namespace

TARNO_JSON_ENUM(RecoveryEntryStatus, kStatus)

TARNO_JSON_RECORD(RecoveryEntryOutcome, kRecoveryEntryOutcome)
TARNO_JSON_RECORD(RecoveryResultBody, kRecoveryResultBody)
TARNO_SIGNED_RECORD(SignedRecoveryResult, kSignedRecoveryResult)

std::expected<void, DomainError> RecoveryEntryOutcome::validate() const {
  // The target goes first, which rules out an Unavailable operation before the status is compared
  // with it.
  if (auto ok = target.validate(); !ok) return ok;
  if (auto ok = validate_text("recovery_reason_code", reason_code, kMaxResultReasonBytes); !ok)
    return ok;
  for (const char c : reason_code)
    if (!is_result_reason_byte(c))
      return fail(DomainError::invalid_encoding("recovery reason code"));
  // Success must be of the kind the target asked for: a Restore target cannot end as Compensated.
  // Conflict and Failed fit either operation.
  if ((status == RecoveryEntryStatus::Restored && target.operation != RecoveryOperation::Restore) ||
      (status == RecoveryEntryStatus::Compensated &&
       target.operation != RecoveryOperation::Compensate))
    return fail(
        DomainError::parent_mismatch("recovery outcome status", "recovery target operation"));
  // Works in both directions: Restored without a hash fails, and so does Failed with one.
  if (evidence_hash.has_value() != has_evidence(status))
    return fail(DomainError::hash_mismatch("recovery outcome evidence"));
  return {};
}

std::expected<void, DomainError> RecoveryResultBody::validate() const {
  if (schema_version != kSchemaVersion)
    return fail(
        DomainError::unsupported_schema("recovery protocol", kSchemaVersion, schema_version));
  if (auto ok = require_not_nil("recovery_result_command_id", command_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_result_station_id", station_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_result_passage_id", passage_id); !ok) return ok;
  // Equal times are accepted, so a recovery that starts and completes in the same millisecond is
  // valid.
  if (started_at_ms < 1 || completed_at_ms < started_at_ms)
    return fail(DomainError::invalid_time_range("recovery result"));
  if (outcomes.empty()) return fail(DomainError::empty_field("recovery outcomes"));
  if (outcomes.size() > kMaxOutcomes)
    return fail(DomainError::field_too_long("recovery_outcomes", kMaxOutcomes));
  // Applies the same order rule as the command's targets. A list that breaks it could not match a
  // valid command anyway, but here it is caught without needing the command.
  return detail::check_reverse_journal_order(
      std::span<const RecoveryEntryOutcome>(outcomes),
      [](const RecoveryEntryOutcome& outcome) { return outcome.validate(); },
      [](const RecoveryEntryOutcome& outcome) -> const RecoveryChangeBinding& {
        // Returns a reference into the outcome, since the helper remembers the previous binding by
        // address.
        return outcome.target;
      },
      "recovery outcomes", "recovery outcome");
}

std::expected<std::string, DomainError> SignedRecoveryResult::signing_bytes_for(
    const RecoveryResultBody& body) {
  return core::signing_bytes_for(kSignedRecoveryResult, body);
}

std::expected<SignedRecoveryResult, DomainError> SignedRecoveryResult::make(
    RecoveryResultBody body, DetachedSignature station_signature) {
  return make_signed_record(kSignedRecoveryResult, std::move(body), std::move(station_signature));
}

std::expected<void, DomainError> SignedRecoveryResult::verify_integrity() const {
  // Names the free template in core; unqualified, the call would find this member, which takes no
  // arguments.
  return core::verify_integrity(kSignedRecoveryResult, *this);
}

// Runs from the result's own integrity, through the command and the match between the two, to the
// signature. The first failure is returned, so a result for another command reports a mismatch
// even when its signature is also bad.
std::expected<void, DomainError> SignedRecoveryResult::verify_for_command(
    const AuthorizedRecoveryCommand& authorized, const SigningKeyMetadata& trusted) const {
  if (auto intact = verify_integrity(); !intact) return intact;
  const RecoveryCommandBody& command = authorized.command();
  // The proof only points at the command record, whose members are public and may have changed
  // since approval. Validating and hashing the body again shows that it still fits its stored
  // hash.
  if (auto ok = command.validate(); !ok) return ok;
  auto command_hash = ContentHash::of_canonical(command);
  if (!command_hash) return fail(std::move(command_hash.error()));
  if (*command_hash != authorized.command_hash())
    return fail(DomainError::hash_mismatch("recovery command"));
  // The result must repeat the command's id, hash, Station and Passage. Equal list sizes also keep
  // targets[i] in range in the loop below.
  if (result.command_id != command.command_id || result.command_hash != authorized.command_hash() ||
      result.station_id != command.station_id || result.passage_id != command.passage_id ||
      result.outcomes.size() != command.targets.size())
    return fail(DomainError::parent_mismatch("recovery result", "authorized recovery command"));
  // Compares the whole binding, not just the entry id. For targets A, B the outcomes must be for
  // A, B; an outcome whose target differs only in action_hash is refused.
  for (std::size_t i = 0; i < result.outcomes.size(); ++i)
    if (result.outcomes[i].target != command.targets[i])
      return fail(DomainError::parent_mismatch("recovery outcome", "authorized recovery target"));
  // `trusted` must describe the key that signed the result, which is a separate signature from the
  // one on the command.
  return verify_record_signature(kSignedRecoveryResult, *this, trusted);
}

}  // namespace tarno::core
