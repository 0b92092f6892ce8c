// The checks of a result against the action it answers.

#include "core/action/action_envelope.hpp"
#include "core/action/bounded_action_intent.hpp"
#include "core/action_result/action_result.hpp"
#include "core/domain/domain_failure.hpp"

namespace tarno::core {
namespace {

// The effect report against the signed expectation and the terminal outcome.
bool effect_fits(const ActionResultBody& body, const BoundedActionIntent& intent) {
  // Failures are reported as a plain false; the caller turns them into a single mismatch error.
  const auto& effect = body.effect.value;
  // The outcome is EffectUnknown exactly when the effect is Unknown.
  if (std::holds_alternative<EffectReport::Unknown>(effect) != body.outcome.is_effect_unknown())
    return false;
  // A body that left its effect out is valid by itself but never fits an intent, so a result must
  // report an effect to be accepted here.
  if (std::holds_alternative<EffectReport::Unreported>(effect)) return false;
  if (std::holds_alternative<EffectReport::NoChange>(effect)) return body.changes.empty();
  // A change needs permission from the signed intent: with any expectation other than MayMutate, a
  // Changed report is refused even if its change records are valid.
  if (std::holds_alternative<EffectReport::Changed>(effect))
    return intent.effect_expectation == EffectExpectation::MayMutate && !body.changes.empty();
  // Only Unknown gets here, already paired with an EffectUnknown outcome. Neither the expectation
  // nor the change list restricts it.
  return true;
}

}  // namespace

std::expected<void, DomainError> ActionResult::validate_for_intent(
    const BoundedActionIntent& intent) const {
  // Runs first so the comparisons below work on a body that meets its own rule and matches its
  // stored hash.
  if (auto ok = verify_integrity(); !ok) return ok;
  if (auto ok = intent.validate(); !ok) return ok;
  // The hash is computed afresh from the intent given, so action_hash is compared with the content
  // itself and not with a stored copy.
  const auto intent_hash = ContentHash::of_canonical(intent);
  if (!intent_hash) return fail(intent_hash.error());

  const auto mismatch = [](std::string_view member) {
    return fail(DomainError::parent_mismatch("action result", member));
  };
  // The ids are compared before the hash so that the error can name the member that differs.
  if (result.action_id != intent.action_id) return mismatch("action_id");
  if (result.passage_id != intent.passage_id) return mismatch("passage_id");
  if (result.step_id != intent.step_id) return mismatch("step_id");
  if (result.station_id != intent.station_id) return mismatch("station_id");
  if (result.chamber_id != intent.chamber_id) return mismatch("chamber_id");
  if (result.action_hash != *intent_hash) return mismatch("action_hash");

  // Skipped when the result has no release; the contract hash is known only from the intent, which
  // is why the body's own rule cannot check it.
  if (const auto& release = result.local_data.release;
      release && release->contract_hash != intent.contract_hash)
    return fail(
        DomainError::parent_mismatch("local release descriptor", "signed action contract hash"));
  if (!effect_fits(result, intent))
    return fail(DomainError::parent_mismatch("action effect report",
                                             "signed effect expectation and terminal outcome"));
  return {};
}

std::expected<void, DomainError> ActionResult::validate_for_action(
    const ActionEnvelope& envelope) const {
  // The intent's rule, then its hash against action_hash: HashMismatch("action").
  if (auto ok = envelope.verify_integrity(); !ok) return ok;
  // The envelope has been checked by now, so its intent is the one its action hash covers.
  return validate_for_intent(envelope.action.intent);
}

}  // namespace tarno::core
