#pragma once

// Gates as the service sends them, and a decision on one.

#include <optional>
#include <string>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

// The service's Gate object, kept whole; consumers read its members with fallbacks.
struct GateView {
  json::Value gate;  // null is a value
  bool operator==(const GateView&) const = default;
};
TARNO_JSON_DECLARE(GateView);

// Input; "reason" is written as null when none was given.
struct GateDecisionInput {
  std::string decision;  // "allow" or "deny"
  std::string scope;     // "once" or "passage"
  std::string expected_action_hash;
  std::string idempotency_key;
  std::optional<std::string> reason;
  bool operator==(const GateDecisionInput&) const = default;
};
TARNO_JSON_DECLARE(GateDecisionInput);

}  // namespace tarno::api
