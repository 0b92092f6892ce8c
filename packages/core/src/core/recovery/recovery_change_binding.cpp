/*
 * Maps a recovery target to and from JSON and checks that it is complete in itself. The check
 * covers ids, sequence and the match between operation and material hash; it does not look the
 * entry up in a journal. Commands run it for each target, and results run it again for the target
 * inside each outcome.
 */
#include "core/recovery/recovery_change_binding.hpp"

#include "core/domain/domain_failure.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr auto kRecoveryChangeBinding = json::record<RecoveryChangeBinding>(
    "RecoveryChangeBinding",
    json::field("journal_entry_id", &RecoveryChangeBinding::journal_entry_id),
    json::field("journal_sequence", &RecoveryChangeBinding::journal_sequence),
    json::field("journal_entry_hash", &RecoveryChangeBinding::journal_entry_hash),
    json::field("chamber_id", &RecoveryChangeBinding::chamber_id),
    json::field("step_id", &RecoveryChangeBinding::step_id),
    json::field("action_id", &RecoveryChangeBinding::action_id),
    json::field("action_hash", &RecoveryChangeBinding::action_hash),
    json::field("action_result_hash", &RecoveryChangeBinding::action_result_hash),
    json::field("recovery_plan_hash", &RecoveryChangeBinding::recovery_plan_hash),
    json::field("operation", &RecoveryChangeBinding::operation),
    json::field("material_hash", &RecoveryChangeBinding::material_hash));

}  // namespace

TARNO_JSON_RECORD(RecoveryChangeBinding, kRecoveryChangeBinding)

std::expected<void, DomainError> RecoveryChangeBinding::validate() const {
  if (auto ok = require_not_nil("recovery_journal_entry_id", journal_entry_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_chamber_id", chamber_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_step_id", step_id); !ok) return ok;
  if (auto ok = require_not_nil("recovery_action_id", action_id); !ok) return ok;
  // Sequences start at 1, so the member's default of 0 is refused when nobody sets it.
  if (journal_sequence < 1)
    return fail(DomainError::invalid_journal_sequence(journal_sequence, false));
  // Restore needs a material hash and Compensate must not carry one, so a hash left over after
  // changing the operation is an error, not ignored.
  switch (operation) {
    case RecoveryOperation::Restore:
      if (!material_hash) return fail(DomainError::empty_field("recovery material hash"));
      return {};
    case RecoveryOperation::Compensate:
      if (material_hash)
        return fail(DomainError::parent_mismatch("recovery material hash", "restore operation"));
      return {};
    case RecoveryOperation::Unavailable:
      break;
  }
  // Unavailable ends here, as does a value outside the enum: neither names a change that can be
  // undone.
  return fail(DomainError::parent_mismatch("recovery target", "recoverable journal plan"));
}

}  // namespace tarno::core
