/*
 * Maps Passages and the records around them between JSON and their structs, one constexpr field
 * table per struct followed by the macro that registers it. Open-ended parts such as contracts,
 * plans and event payloads stay json::Value, so their inner shape is neither described nor checked
 * by these tables. Only the policy simulation uses default markers, and only for its lists. The
 * last two tables describe inputs that callers fill in.
 */
#include "api/records/passage.hpp"

#include "json/record.hpp"

namespace tarno::api {

// The member names are the wire format: a C++ member can be renamed freely as long as its quoted
// name stays.
constexpr auto kPassageView = json::record<PassageView>(
    "PassageView", json::field("schema_version", &PassageView::schema_version),
    json::field("id", &PassageView::id),
    json::field("conversation_id", &PassageView::conversation_id),
    json::field("requester", &PassageView::requester),
    json::field("station_owner", &PassageView::station_owner),
    json::field("state", &PassageView::state),
    json::field("current_contract_revision", &PassageView::current_contract_revision),
    json::field("current_contract_hash", &PassageView::current_contract_hash),
    json::field("seal_id", &PassageView::seal_id));
// requester is a plain value that may itself hold null, while station_owner is an optional value,
// so its has-value state has to be tested before it is read. The contract revision, contract hash
// and seal are separate optionals, and nothing here ties one to another.
TARNO_JSON_RECORD(PassageView, kPassageView)

constexpr auto kPassageEventView = json::record<PassageEventView>(
    "PassageEventView", json::field("id", &PassageEventView::id),
    json::field("passage_id", &PassageEventView::passage_id),
    json::field("seq", &PassageEventView::seq),
    json::field("event_type", &PassageEventView::event_type),
    json::field("payload", &PassageEventView::payload),
    json::field("metadata", &PassageEventView::metadata),
    json::field("actor", &PassageEventView::actor),
    json::field("retention_class", &PassageEventView::retention_class),
    json::field("created_at_ms", &PassageEventView::created_at_ms));
// Of the three open-ended members, payload alone is optional; metadata and actor always hold some
// JSON value, which may be null.
TARNO_JSON_RECORD(PassageEventView, kPassageEventView)

constexpr auto kPassageContractView = json::record<PassageContractView>(
    "PassageContractView", json::field("contract", &PassageContractView::contract),
    json::field("author", &PassageContractView::author),
    json::field("accepted_by_user_id", &PassageContractView::accepted_by_user_id),
    json::field("accepted_at_ms", &PassageContractView::accepted_at_ms));
// The accepting user and the time of acceptance are independent optionals. The mapping does not
// enforce that both are present or both absent, so check each one before use.
TARNO_JSON_RECORD(PassageContractView, kPassageContractView)

constexpr auto kPassagePlanView = json::record<PassagePlanView>(
    "PassagePlanView", json::field("contract_hash", &PassagePlanView::contract_hash),
    json::field("plan_hash", &PassagePlanView::plan_hash),
    json::field("plan", &PassagePlanView::plan),
    json::field("proposed_by_model", &PassagePlanView::proposed_by_model),
    json::field("provider_family", &PassagePlanView::provider_family));
// The plan hash is carried as a string next to the plan; nothing in this mapping computes it or
// compares it with the plan.
TARNO_JSON_RECORD(PassagePlanView, kPassagePlanView)

constexpr auto kPassagePolicySimulationView = json::record<PassagePolicySimulationView>(
    "PassagePolicySimulationView",
    json::field("contract_hash", &PassagePolicySimulationView::contract_hash),
    json::field("eligible", &PassagePolicySimulationView::eligible),
    json::field("missing_flags", &PassagePolicySimulationView::missing_flags, json::defaulted),
    json::field("missing_capabilities", &PassagePolicySimulationView::missing_capabilities,
                json::defaulted),
    json::field("missing_gates", &PassagePolicySimulationView::missing_gates, json::defaulted),
    json::field("data_flow_conflicts", &PassagePolicySimulationView::data_flow_conflicts,
                json::defaulted),
    json::field("action_ceiling", &PassagePolicySimulationView::action_ceiling),
    json::field("token_ceiling", &PassagePolicySimulationView::token_ceiling),
    json::field("cost_ceiling_microunits", &PassagePolicySimulationView::cost_ceiling_microunits),
    json::field("authorized_tool_count", &PassagePolicySimulationView::authorized_tool_count),
    json::field("warnings", &PassagePolicySimulationView::warnings, json::defaulted));
// A missing list reads as empty, so empty lists alone do not show that the simulation passed; that
// verdict is in "eligible", which has no default marker. The token and cost ceilings are optional,
// and none differs from a ceiling of 0. action_ceiling is a plain number and has no such state.
TARNO_JSON_RECORD(PassagePolicySimulationView, kPassagePolicySimulationView)

constexpr auto kNewPassageView = json::record<NewPassageView>(
    "NewPassageView", json::field("conversation_id", &NewPassageView::conversation_id),
    json::field("idempotency_key", &NewPassageView::idempotency_key));
// The idempotency key is not generated here; a caller that leaves it unset has an empty string in
// that field.
TARNO_JSON_RECORD(NewPassageView, kNewPassageView)

constexpr auto kHumanVerificationInput = json::record<HumanVerificationInput>(
    "HumanVerificationInput", json::field("contract_hash", &HumanVerificationInput::contract_hash),
    json::field("criterion_id", &HumanVerificationInput::criterion_id),
    json::field("outcome", &HumanVerificationInput::outcome),
    json::field("summary", &HumanVerificationInput::summary),
    json::field("evidence_hash", &HumanVerificationInput::evidence_hash),
    json::field("idempotency_key", &HumanVerificationInput::idempotency_key));
// "outcome" is an ordinary string and the table does not limit it to the two expected words, so
// the caller has to supply one of them exactly.
TARNO_JSON_RECORD(HumanVerificationInput, kHumanVerificationInput)

}  // namespace tarno::api
