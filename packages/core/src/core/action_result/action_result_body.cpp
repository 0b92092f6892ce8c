/*
 * Holds the JSON layout of a result body and the rule that decides whether it is well formed. The
 * small check functions each cover one part and return the first error they meet, and validate
 * runs them in a fixed order. Checks that need the intent are not made here, since only the body
 * is at hand.
 */
#include "core/action_result/action_result_body.hpp"

#include <set>

#include "core/domain/domain_failure.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

// This layout feeds the hashed bytes, so it decides which bodies hash alike. An unreported effect
// and an empty change list are omitted when written and take their defaults when absent on
// reading, so both survive a round trip without altering the hash.
constexpr auto kActionResultBody = json::record<ActionResultBody>(
    "ActionResultBody", json::field("action_id", &ActionResultBody::action_id),
    json::field("passage_id", &ActionResultBody::passage_id),
    json::field("step_id", &ActionResultBody::step_id),
    json::field("station_id", &ActionResultBody::station_id),
    json::field("chamber_id", &ActionResultBody::chamber_id),
    json::field("action_hash", &ActionResultBody::action_hash),
    json::field("outcome", &ActionResultBody::outcome),
    json::field("output", &ActionResultBody::output),
    json::field("artifacts", &ActionResultBody::artifacts),
    json::field("effect", &ActionResultBody::effect, json::defaulted,
                json::omit_if([](const EffectReport& e) { return e.is_unreported(); })),
    json::field("changes", &ActionResultBody::changes, json::defaulted, json::omit_if_empty),
    json::field("execution", &ActionResultBody::execution),
    json::field("local_data", &ActionResultBody::local_data));

using Check = std::expected<void, DomainError>;

Check check_error_code(const std::string& code) {
  return validate_text("action_error_code", code, ActionResultBody::kMaxErrorCodeBytes);
}
Check check_safe_message(const std::string& message) {
  return validate_text("action_safe_message", message, ActionResultBody::kMaxSafeMessageBytes);
}

// Completed has no text and passes straight through. The error code is checked before the message,
// so when both are bad the code's error is reported.
Check check_outcome(const ActionOutcome& outcome) {
  using O = ActionOutcome;
  if (const auto* e = std::get_if<O::EffectUnknown>(&outcome.value))
    return check_safe_message(e->safe_message);
  if (const auto* w = std::get_if<O::CompletedOutputWithheld>(&outcome.value)) {
    if (auto ok = check_error_code(w->error_code); !ok) return ok;
    return check_safe_message(w->safe_message);
  }
  if (const auto* f = std::get_if<O::Failed>(&outcome.value)) {
    if (auto ok = check_error_code(f->error_code); !ok) return ok;
    return check_safe_message(f->safe_message);
  }
  return {};
}

Check check_execution(const ExecutionMetadata& execution) {
  if (auto ok = validate_text("execution_provider", execution.provider,
                              ActionResultBody::kMaxProviderBytes);
      !ok)
    return ok;
  // Attempts count from 1, so the default of 0 marks a field that was never set. It is reported as
  // a nil id under the field's name.
  if (execution.attempt == 0) return fail(DomainError::nil_id("execution_attempt"));
  // Equal times pass: started 5000 and completed 5000 is a valid run, completed 4999 is not.
  if (execution.completed_at_ms < execution.started_at_ms)
    return fail(DomainError::invalid_time_range("action result"));
  return {};
}

// An empty list passes. Within one artifact the order is name, size, media type, then hash.
Check check_artifacts(const std::vector<ActionArtifact>& artifacts) {
  std::set<ContentHash> seen;
  for (const auto& artifact : artifacts) {
    if (auto ok =
            validate_text("artifact_name", artifact.name, ActionResultBody::kMaxArtifactNameBytes);
        !ok)
      return ok;
    // An empty artifact is refused, with the nil id error standing in for a zero size.
    if (artifact.size_bytes == 0) return fail(DomainError::nil_id("artifact_size_bytes"));
    if (artifact.media_type)
      if (auto ok = validate_text("artifact_media_type", *artifact.media_type,
                                  ActionResultBody::kMaxMediaTypeBytes);
          !ok)
        return ok;
    // Uniqueness goes by content, not by name: two artifacts with the same bytes are refused even
    // under different names, while two different contents may share a name.
    if (!seen.insert(artifact.content_hash).second)
      return fail(DomainError::duplicate("action artifact hash"));
  }
  return {};
}

// A variant holds one alternative, so at most one of the two lookups sets the pointer. Unreported
// and Changed leave it null and have no text to check.
Check check_effect(const EffectReport& effect) {
  using E = EffectReport;
  const std::string* reason = nullptr;
  if (const auto* n = std::get_if<E::NoChange>(&effect.value)) reason = &n->reason_code;
  if (const auto* u = std::get_if<E::Unknown>(&effect.value)) reason = &u->reason_code;
  if (!reason) return {};
  return validate_text("effect_reason_code", *reason, ActionResultBody::kMaxReasonCodeBytes);
}

// Only NoChange and Changed constrain the list. Unreported and Unknown may come with or without
// change records at this stage.
Check check_changes(const EffectReport& effect, const std::vector<ChangeDetails>& changes) {
  // The count is tested before any record is validated, which bounds the work: 64 changes pass, 65
  // fail at once.
  if (changes.size() > ActionResultBody::kMaxChanges)
    return fail(DomainError::field_too_long("action_changes", ActionResultBody::kMaxChanges));
  for (const auto& change : changes)
    if (auto ok = change.validate(); !ok) return ok;
  if (std::holds_alternative<EffectReport::NoChange>(effect.value) && !changes.empty())
    return fail(DomainError::parent_mismatch("no-change effect report", "empty change records"));
  if (std::holds_alternative<EffectReport::Changed>(effect.value) && changes.empty())
    return fail(
        DomainError::parent_mismatch("changed effect report", "one or more change records"));
  return {};
}

// Accepts these local-first states: release required, with a release and no receipt; not required,
// with both; not required, with neither, if the outcome is not Completed. For example, a Failed
// result with no release passes, while the same body marked Completed is refused. Other modes must
// carry no release state.
Check check_release_state(const ActionResultBody& body) {
  const auto& local = body.local_data;
  const bool required = local.owner_release_required;
  const bool has_release = local.release.has_value();
  const bool has_receipt = local.release_receipt.has_value();

  if (local.mode != DataEgressMode::LocalFirst) {
    if (required || has_release || has_receipt)
      return fail(DomainError::parent_mismatch("non-local-first result", "no local release state"));
    return {};
  }
  // One error serves every refused combination of flag, release and receipt in local-first mode.
  const auto no_release_state = [] {
    return fail(
        DomainError::parent_mismatch("local-first result", "pending release or approved receipt"));
  };
  if (required) {
    // Pending: awaiting the owner, and bound to exactly this result.
    if (!has_release || has_receipt) return no_release_state();
    // Safe to dereference, since a missing release has just been refused.
    const auto& release = *local.release;
    if (auto ok = release.validate(); !ok) return ok;
    // The descriptor must name this body's station, passage, action and action hash, so a valid
    // release made for another action cannot be attached here.
    if (release.station_id != body.station_id || release.passage_id != body.passage_id ||
        release.action_id != body.action_id || release.action_hash != body.action_hash)
      return fail(
          DomainError::parent_mismatch("local release descriptor", "exact Station action result"));
    return {};
  }
  if (has_release && has_receipt) {
    // Approved: the release with the receipt that closed it.
    if (auto ok = local.release->validate(); !ok) return ok;
    if (local.release_receipt->review_id.is_nil())
      return fail(DomainError::nil_id("local release receipt review"));
    return {};
  }
  // Nothing to release is only for an action that did not complete.
  if (has_release || has_receipt ||
      std::holds_alternative<ActionOutcome::Completed>(body.outcome.value))
    return no_release_state();
  return {};
}

}  // namespace

TARNO_JSON_RECORD(ActionResultBody, kActionResultBody)

std::expected<void, DomainError> ActionResultBody::validate() const {
  // The first failure ends the run and decides the error, so moving a check changes what callers
  // see for a body with several faults.
  if (auto ok = require_not_nil("action_id", action_id); !ok) return ok;
  if (auto ok = require_not_nil("passage_id", passage_id); !ok) return ok;
  if (auto ok = require_not_nil("step_id", step_id); !ok) return ok;
  if (auto ok = require_not_nil("station_id", station_id); !ok) return ok;
  if (auto ok = require_not_nil("chamber_id", chamber_id); !ok) return ok;
  if (auto ok = check_outcome(outcome); !ok) return ok;
  if (auto ok = check_execution(execution); !ok) return ok;
  if (auto ok = check_artifacts(artifacts); !ok) return ok;
  if (auto ok = check_effect(effect); !ok) return ok;
  // Comes after check_effect, so a bad reason code is reported before a mismatch with the change
  // list.
  if (auto ok = check_changes(effect, changes); !ok) return ok;
  // Only the category names are limited; any count passes, zero included.
  for (const auto& [category, count] : local_data.transformed_categories)
    if (auto ok = validate_text("transformed_category", category, kMaxCategoryBytes); !ok)
      return ok;
  // Takes the whole body because it compares the release with the ids and reads the outcome.
  return check_release_state(*this);
}

}  // namespace tarno::core
