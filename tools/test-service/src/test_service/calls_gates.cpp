// One Gate read by the member it is assigned to, and that member's decision on it. A decision
// names the action hash it approves; a Gate whose action changed, that was already decided or
// that expired is not decided again. A retried decision with the same key answers as the first.

#include <algorithm>

#include "api/records/gate.hpp"
#include "json/record.hpp"
#include "json/value_tree.hpp"
#include "test_service/calls.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {

// Serves two calls over call.state.gates, where is_gate limits both to Gates assigned to the
// signed-in member. A Gate is kept as a JSON tree that decide_gate edits in place: it tests
// replay, status, decision word, scope, action hash and expiry in that order, then writes status
// and decision together. The stored decision carries the idempotency key that a later retry is
// matched against. call.changed is set whenever the tree is edited, which includes marking a Gate
// expired.
struct DecideGateArgs {
  std::string token;
  std::string id;
  api::GateDecisionInput decision;
};
TARNO_JSON_DECLARE(DecideGateArgs);

constexpr auto kDecideGateArgs = json::record<DecideGateArgs>(
    "DecideGateArgs", json::field("token", &DecideGateArgs::token),
    json::field("id", &DecideGateArgs::id), json::field("decision", &DecideGateArgs::decision));
TARNO_JSON_RECORD(DecideGateArgs, kDecideGateArgs)

namespace {

bool is_gate(const Gate& g, const std::string& id, const std::string& user_id) {
  // Both parts must match, so a Gate assigned to someone else gives the same 404 as an unknown id.
  return g.assignee == user_id && g.view.gate.tree().value("id", "") == id;
}

Answer get_gate(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const auto& user = (*member)->user_id;
  for (const auto& g : call.state.gates)
    if (is_gate(g, args->id, user)) return json_answer(g.view);
  return error_answer(404, "no Gate " + args->id);
}

Answer decide_gate(CallContext& call) {
  auto args = read_args<DecideGateArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const auto& d = args->decision;
  const auto it = std::ranges::find_if(
      call.state.gates, [&](const Gate& g) { return is_gate(g, args->id, (*member)->user_id); });
  if (it == call.state.gates.end()) return error_answer(404, "no Gate " + args->id);
  auto& g = it->view.gate.tree();
  const auto status = g.value("status", "");
  // contains is asked first because indexing a tree that can be changed would add a null decision
  // to it.
  const auto* earlier = g.contains("decision") ? &g["decision"] : nullptr;
  // This comes before the status test, since a decided Gate is no longer pending and its retry
  // would get 409. Only the key is compared, so the first decision stands whatever the retry says.
  if (earlier && earlier->value("idempotency_key", "") == d.idempotency_key)
    return json_answer(it->view);
  if (status != "pending") return error_answer(409, "the Gate is already " + status);
  if (d.decision != "allow" && d.decision != "deny")
    return error_answer(400, "a decision is allow or deny");
  // A Gate without allowed_scopes reads as offering none, and every scope is refused.
  const auto scopes = g.value("allowed_scopes", nlohmann::json::array());
  if (std::find(scopes.begin(), scopes.end(), nlohmann::json(d.scope)) == scopes.end())
    return error_answer(400, "the Gate does not offer the scope " + d.scope);
  // The empty test matters because a Gate without a bound hash also reads as empty text and would
  // otherwise match an empty request.
  if (d.expected_action_hash.empty() ||
      d.expected_action_hash != g.value(nlohmann::json::json_pointer("/binding/action_hash"), ""))
    return error_answer(409, "the Gate's action changed; open the current Gate");
  // A missing expiry reads as 0 and so counts as past, as does one equal to now. Unlike the
  // refusals above, this one edits the Gate, and the next attempt stops at the status test.
  if (g.value("expires_at_ms", std::int64_t{0}) <= now_ms()) {
    g["status"] = "expired";
    call.changed = true;
    return error_answer(409, "the Gate expired");
  }
  g["status"] = d.decision == "allow" ? "allowed" : "denied";
  // nlohmann::json turns a list of pairs that each begin with a string into an object, so this
  // stores four named fields.
  g["decision"] = {{"decision", d.decision},
                   {"scope", d.scope},
                   {"decided_at_ms", now_ms()},
                   {"idempotency_key", d.idempotency_key}};
  call.changed = true;
  return json_answer(it->view);
}

}  // namespace

void add_gate_calls(CallTable& table) {
  table.emplace("/api/chat/gates/get", &get_gate);
  table.emplace("/api/chat/gates/decide", &decide_gate);
}

}  // namespace tarno::test_service
