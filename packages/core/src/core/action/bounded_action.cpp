/*
 * Decides whether an action may run at a given time, stopping at the first rule that fails. The
 * clock and grant steps are separate functions, so that a caller which has already validated and
 * hashed the intent, as ActionEnvelope has, can run them without repeating that work.
 */
#include "core/action/bounded_action.hpp"

#include <limits>

#include "core/domain/saturating.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr auto kBoundedAction =
    json::record<BoundedAction>("BoundedAction", json::field("intent", &BoundedAction::intent),
                                json::field("approval_grants", &BoundedAction::approval_grants));

}  // namespace

TARNO_JSON_RECORD(BoundedAction, kBoundedAction)

std::expected<void, DomainError> detail::check_action_times(const BoundedActionIntent& intent,
                                                            std::int64_t now_ms) {
  // With now_ms at 1000000, an issue time of 1300000 passes and 1300001 fails. A plain sum could
  // overflow for a now_ms near the top of the range, which is undefined for signed integers.
  if (intent.issued_at_ms > saturating_add(now_ms, kActionClockSkewMs))
    return std::unexpected(DomainError::action_issued_in_future(intent.issued_at_ms, now_ms));
  if (intent.expires_at_ms < now_ms)
    return std::unexpected(DomainError::action_expired(intent.expires_at_ms));
  return {};
}

std::expected<void, DomainError> detail::check_action_grants(const BoundedAction& action,
                                                             const ContentHash& action_hash,
                                                             std::int64_t now_ms) {
  const auto binding = gate_binding_of(action.intent, action_hash);
  // One grant that does not authorize the binding rejects the action, even if another grant does.
  for (const auto& grant : action.approval_grants)
    if (auto authorized = grant.authorizes(binding, now_ms); !authorized) return authorized;
  return {};
}

std::expected<void, DomainError> BoundedAction::validate_for_execution(std::int64_t now_ms) const {
  if (auto valid = intent.validate(); !valid) return valid;
  if (auto times = detail::check_action_times(intent, now_ms); !times) return times;
  // What gate_binding adds to the rule that already passed: the action hash.
  auto hash = ContentHash::of_canonical(intent);
  if (!hash) return std::unexpected(std::move(hash.error()));
  return detail::check_action_grants(*this, *hash, now_ms);
}

}  // namespace tarno::core
