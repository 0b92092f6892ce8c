/*
 * Reduces one Chamber to the three values the service may see. Capabilities select a network mode,
 * list sizes stand in for the lists themselves, and a local model is described through its binding
 * to this station and Chamber. A model that cannot be validated, bound or hashed fails the whole
 * projection, so no partial one is returned.
 */
#include "station/runner/chamber_projection.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "json/value_tree.hpp"
#include "station/checks.hpp"
#include "station/error_chain.hpp"
#include "station/runner/capability_tools.hpp"

namespace tarno::station {
namespace {

// The first match wins, so the order of the tests is part of the result. A Chamber with both host
// execution and browser automation reports only the host mode, without an origin count; one with
// no listed case falls through to deny_by_default.
nlohmann::json network_policy(const LocalChamber& chamber) {
  const auto& caps = chamber.capabilities;
  if (lists(caps, "process.exec_host")) return {{"mode", "host_unconfined_private_only"}};
  if (lists(caps, "process.exec_sandboxed"))
    return {{"mode", "container_isolated"}, {"network", "none"}, {"workspace_mount", "owner_reviewed"}};
  if (lists(caps, "browser.automate"))
    return {{"mode", "exact_https_origins"}, {"origin_count", chamber.browser_origins.size()}};
  if (chamber.local_model) return {{"mode", "local_loopback_only"}};
  return {{"mode", "deny_by_default"}};
}

}  // namespace

std::expected<ChamberProjection, RunnerError> public_chamber_projection(
    const LocalChamber& chamber, const core::StationId& station_id) {
  // The output limit is 1024 * 1024 bytes, or 1 MiB.
  nlohmann::json limits = {{"max_action_seconds", 120}, {"max_output_bytes", 1'048'576}};
  // Added when either computer capability is listed, even if the application list is empty; the
  // count is then 0.
  if (lists(chamber.capabilities, "computer.observe") || lists(chamber.capabilities, "computer.control"))
    limits["application_scope"] = {{"mode", "exact_bundle_ids"},
                                   {"count", chamber.application_scope.size()}};
  if (chamber.local_model) {
    // The runner assembly builds its policy with the same function, so a model refused there is
    // refused here too.
    auto policy = local_model_policy(*chamber.local_model);
    if (!policy) return std::unexpected(std::move(policy.error()));
    auto binding = policy->binding(station_id, chamber.id);
    if (!binding) return std::unexpected(with_cause("bind governed local model", binding.error().message()));
    auto hash = binding->binding_hash();
    if (!hash) return std::unexpected(RunnerError{hash.error().message()});
    // These values are read from the binding, not from the raw configuration, so they agree with
    // what was hashed.
    limits["local_model"] = {{"runtime", "ollama"},
                             {"model_id", binding->model_id},
                             {"model_digest", binding->model_digest.to_hex()},
                             {"binding_hash", hash->to_hex()},
                             {"context_tokens", binding->max_context_tokens},
                             {"output_tokens", binding->max_output_tokens},
                             {"text_only", binding->text_only}};
  }
  const auto folders = chamber.workspace_roots.size();
  // Only a count of exactly 1 drops the plural: 0 gives "0 owner-approved local folders".
  return ChamberProjection{
      fmt::format("{} owner-approved local folder{}", folders, folders == 1 ? "" : "s"),
      json::Value(network_policy(chamber)), json::Value(std::move(limits))};
}

}  // namespace tarno::station
