/*
 * Maps gate approvals to and from JSON and decides whether one covers a given action. Reading
 * applies no approval rules; they run when a caller asks `authorizes`. That method first checks
 * the grant against itself, then against the clock, and last compares its binding with the
 * caller's through compare_gate_binding. Nothing here records that a grant was used, so the answer
 * depends on the grant and the two arguments alone.
 */
#include "core/passage/gate_grant.hpp"

#include "core/domain/domain_failure.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

constexpr auto kGateBinding =
    json::record<GateBinding>("GateBinding", json::field("action_id", &GateBinding::action_id),
                              json::field("action_hash", &GateBinding::action_hash),
                              json::field("passage_id", &GateBinding::passage_id),
                              json::field("station_id", &GateBinding::station_id),
                              json::field("chamber_id", &GateBinding::chamber_id),
                              json::field("capability", &GateBinding::capability));

// Payload names read "struct variant GateScope::Passage" in errors.
constexpr auto kPassageScope = json::record<GateScope::Passage>(
    "variant GateScope::Passage", json::field("passage_id", &GateScope::Passage::passage_id));
constexpr auto kPolicyScope = json::record<GateScope::Policy>(
    "variant GateScope::Policy", json::field("policy_id", &GateScope::Policy::policy_id),
    json::field("revision", &GateScope::Policy::revision));

// The names stand in the order of the variant's alternatives, Once, Passage, Policy; keep the two
// lists in step when adding a scope.
const json::TaggedSpec<decltype(GateScope::value)> kGateScope{
    "GateScope", {"once", "passage", "policy"}, "scope"};

constexpr auto kGateGrant = json::record<GateGrant>(
    "GateGrant", json::field("schema_version", &GateGrant::schema_version),
    json::field("gate_id", &GateGrant::gate_id), json::field("binding", &GateGrant::binding),
    json::field("scope", &GateGrant::scope), json::field("approved_by", &GateGrant::approved_by),
    json::field("approved_at_ms", &GateGrant::approved_at_ms),
    json::field("expires_at_ms", &GateGrant::expires_at_ms));

// Tests the scope against the grant's own binding, not against the action to be run. Once carries
// no data, matches neither branch and passes.
std::expected<void, DomainError> check_scope(const GateScope& scope, const GateBinding& own) {
  if (const auto* passage = std::get_if<GateScope::Passage>(&scope.value)) {
    // A grant bound to passage A with a scope naming passage B contradicts itself and fails here,
    // whichever action is asked about.
    if (passage->passage_id != own.passage_id)
      return fail(DomainError::gate_binding_mismatch("scope.passage_id"));
  } else if (const auto* policy = std::get_if<GateScope::Policy>(&scope.value)) {
    if (policy->policy_id.is_nil()) return fail(DomainError::nil_id("policy_id"));
    // A zero revision is reported as a nil id, as for every number that must not be zero.
    if (policy->revision == 0) return fail(DomainError::nil_id("policy_revision"));
  }
  return {};
}

}  // namespace

TARNO_JSON_RECORD(GateBinding, kGateBinding)
TARNO_JSON_RECORD(GateScope::Passage, kPassageScope)
TARNO_JSON_RECORD(GateScope::Policy, kPolicyScope)
TARNO_JSON_RECORD(GateGrant, kGateGrant)

bool read_json(json::Reader& reader, GateScope& value) {
  return json::read_internally_tagged(reader, value.value, kGateScope);
}
void write_json(json::Writer& writer, const GateScope& value) {
  json::write_internally_tagged(writer, value.value, kGateScope);
}

// Returns at the first difference, so when both action_hash and capability differ, the error names
// only action_hash.
std::expected<void, DomainError> compare_gate_binding(const GateBinding& grant,
                                                      const GateBinding& action) {
  if (grant.action_id != action.action_id)
    return fail(DomainError::gate_binding_mismatch("action_id"));
  if (grant.action_hash != action.action_hash)
    return fail(DomainError::gate_binding_mismatch("action_hash"));
  if (grant.passage_id != action.passage_id)
    return fail(DomainError::gate_binding_mismatch("passage_id"));
  if (grant.station_id != action.station_id)
    return fail(DomainError::gate_binding_mismatch("station_id"));
  if (grant.chamber_id != action.chamber_id)
    return fail(DomainError::gate_binding_mismatch("chamber_id"));
  if (grant.capability != action.capability)
    return fail(DomainError::gate_binding_mismatch("capability"));
  return {};
}

std::expected<void, DomainError> GateGrant::authorizes(const GateBinding& expected,
                                                       std::int64_t now_ms) const {
  if (schema_version != 1)
    return fail(DomainError::unsupported_schema("GateGrant", 1, schema_version));
  // The whole list is evaluated before the loop starts, and the loop then returns the first
  // failure in list order. The order of the entries therefore decides which error a grant with
  // several faults reports.
  for (auto check :
       {require_not_nil("gate_id", gate_id), require_not_nil("action_id", binding.action_id),
        require_not_nil("passage_id", binding.passage_id),
        require_not_nil("station_id", binding.station_id),
        require_not_nil("chamber_id", binding.chamber_id),
        require_not_nil("actor_id", approved_by.id), check_scope(scope, binding)})
    if (!check) return check;
  // Equal times are refused too: approved at 100 and expiring at 100 fails, expiring at 101
  // passes.
  if (approved_at_ms >= expires_at_ms) return fail(DomainError::invalid_time_range("Gate grant"));
  // Expiry is inclusive: with expires_at_ms 100, now_ms 100 still passes and 101 fails.
  if (now_ms > expires_at_ms) return fail(DomainError::gate_expired(expires_at_ms));
  return compare_gate_binding(binding, expected);
}

}  // namespace tarno::core
