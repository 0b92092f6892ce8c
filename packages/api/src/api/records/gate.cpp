/*
 * Binds the two gate structs to their JSON member names through one constexpr field table each,
 * then hands each table to the macro that pairs with the header's declaration.
 */
#include "api/records/gate.hpp"

#include "json/record.hpp"

namespace tarno::api {

// The gate is a single untyped value, so members added inside it need no change to this table.
constexpr auto kGateView = json::record<GateView>("GateView", json::field("gate", &GateView::gate));
TARNO_JSON_RECORD(GateView, kGateView)

constexpr auto kGateDecisionInput = json::record<GateDecisionInput>(
    "GateDecisionInput", json::field("decision", &GateDecisionInput::decision),
    json::field("scope", &GateDecisionInput::scope),
    json::field("expected_action_hash", &GateDecisionInput::expected_action_hash),
    json::field("idempotency_key", &GateDecisionInput::idempotency_key),
    json::field("reason", &GateDecisionInput::reason));
TARNO_JSON_RECORD(GateDecisionInput, kGateDecisionInput)

}  // namespace tarno::api
