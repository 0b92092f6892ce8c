#pragma once

// An action intent with the human Gate approvals that cover it, and the check that decides
// whether it may run at a given time.

#include <cstdint>
#include <expected>
#include <vector>

#include "core/action/bounded_action_intent.hpp"
#include "core/domain/domain_error.hpp"
#include "core/passage/gate_grant.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// Issue times up to this far ahead of the Station's clock are accepted.
inline constexpr std::int64_t kActionClockSkewMs = 300'000;

struct BoundedAction {
  BoundedActionIntent intent;
  std::vector<GateGrant> approval_grants;  // in the order given; may be empty

  // In this order: the intent's rule; issued no later than now_ms + 5 minutes (saturating);
  // not expired (expires_at_ms == now_ms still runs); then every grant, in list order, must
  // authorize the intent's Gate binding at now_ms. An empty list passes: whether an approval
  // is needed at all is the Station policy's decision.
  std::expected<void, DomainError> validate_for_execution(std::int64_t now_ms) const;

  bool operator==(const BoundedAction&) const = default;
};
TARNO_JSON_DECLARE(BoundedAction);

namespace detail {
// The steps after the intent's rule, for an intent known to be valid: the clock, then the
// grants against the binding with `action_hash`.
std::expected<void, DomainError> check_action_times(const BoundedActionIntent& intent,
                                                    std::int64_t now_ms);
std::expected<void, DomainError> check_action_grants(const BoundedAction& action,
                                                     const ContentHash& action_hash,
                                                     std::int64_t now_ms);
}  // namespace detail

}  // namespace tarno::core
