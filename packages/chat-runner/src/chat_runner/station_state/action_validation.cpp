// The checks that decide whether this Station may run a signed action and in which Chamber:
// the envelope on its own terms (time, integrity, signature), then the owner-reviewed local
// state and the service's installed configuration, then the tool's local descriptor. The
// first failure is the answer; nothing changes and nothing is logged here.

#include <algorithm>
#include <mutex>

#include "chat_runner/station_state/runtime_state.hpp"
#include "core/availability/availability_decision.hpp"
#include "core/crypto/verify_signature.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::station_state {
namespace {

constexpr std::string_view kTokenMarker = "[[TARNO:";

std::unexpected<RunnerError> domain(const core::DomainError& error) {
  return std::unexpected(RunnerError{error.message()});
}

// local_first < protected < standard: the enumeration's own order.
bool broader(core::DataEgressMode a, core::DataEgressMode b) {
  // Compares positions in the enumeration, so reordering its members would change which actions
  // pass. Equal modes are not broader: protected against protected gives false, standard against
  // protected gives true.
  return static_cast<int>(a) > static_cast<int>(b);
}

// Searches depth first and stops at the first match. Iterating an object yields its member values;
// numbers, booleans and null fall through to false.
bool contains_token(const nlohmann::json& value) {
  if (value.is_string())
    return value.get_ref<const std::string&>().find(kTokenMarker) != std::string::npos;
  if (value.is_array() || value.is_object()) {
    for (const auto& element : value) {
      if (contains_token(element)) return true;
    }
  }
  return false;
}

}  // namespace

bool json_contains_local_token(const json::Value& value) {
  return contains_token(value.tree());
}

std::expected<const LocalChamberRuntime*, RunnerError> StationRuntimeV2::validate_action(
    const core::ActionEnvelope& envelope, const core::SigningKeyMetadata& cloud_key,
    std::int64_t now_ms) const {
  return check_action(envelope, &cloud_key, now_ms);
}

// The null key makes `check_action` skip the signature step. Nothing here remembers an earlier
// acceptance, so the caller has to guarantee it.
std::expected<const LocalChamberRuntime*, RunnerError> StationRuntimeV2::revalidate_action(
    const core::ActionEnvelope& envelope, std::int64_t now_ms) const {
  return check_action(envelope, nullptr, now_ms);
}

std::expected<const LocalChamberRuntime*, RunnerError> StationRuntimeV2::check_action(
    const core::ActionEnvelope& envelope, const core::SigningKeyMetadata* cloud_key,
    std::int64_t now_ms) const {
  const auto& intent = envelope.action.intent;
  if (auto valid = envelope.validate_for_execution(now_ms); !valid) return domain(valid.error());
  // The signature comes before the lookups below, so an envelope that fails it learns nothing
  // about which Chambers or tools exist here.
  if (cloud_key) {
    const auto bytes = envelope.signing_bytes();
    if (!bytes) return domain(bytes.error());
    if (auto signed_by =
            core::verify_detached_signature(*cloud_key, envelope.cloud_signature, *bytes);
        !signed_by)
      return domain(signed_by.error());
  }
  if (intent.station_id != station_id_) return runner_failure("action targets a different Station");
  const auto local = chambers_.find(intent.chamber_id);
  if (local == chambers_.end()) return runner_failure("action targets an unknown local Chamber");

  // The checks above read only members that stay fixed after `create`, so they need no lock. From
  // here the lock is held until the return: `record` and `chamber` point into `cloud_`, and an
  // install in between would leave them dangling or mix two revisions in one answer.
  const std::shared_lock lock(cloud_mutex_);
  if (!cloud_) return runner_failure("cloud Chamber policy has not been applied");
  const auto record = cloud_->chambers.find(intent.chamber_id);
  if (record == cloud_->chambers.end())
    return runner_failure("action targets a cloud-revoked Chamber");
  // The action's whole signed timeout counts as its expected duration, in both the local and the
  // cloud evaluation.
  const auto expected_ms = static_cast<std::int64_t>(intent.resource_limits.timeout_ms);
  const auto decision = local_availability_.evaluate(now_ms, expected_ms, true, 0);
  if (!decision) return domain(decision.error());
  if (!decision->accepting_new_passages)
    return runner_failure("action is outside the owner-reviewed local availability window");
  // Without a cloud policy the local decision stands alone; `apply_config_snapshot` accepts that
  // only in app-open mode. With one, installation has compared the hashes, and here the revisions
  // must agree too.
  if (const auto& cloud_policy = cloud_->availability) {
    const auto hash = cloud_policy->policy_hash();
    if (!hash) return domain(hash.error());
    if (*hash != decision->policy_hash || cloud_policy->revision != decision->policy_revision)
      return runner_failure("cloud and local availability commitments differ");
    const auto cloud_decision = cloud_policy->evaluate(now_ms, expected_ms, true, 0);
    if (!cloud_decision) return domain(cloud_decision.error());
    if (!cloud_decision->accepting_new_passages)
      return runner_failure("action is outside the cloud availability window");
  }
  const core::Chamber& chamber = record->second;
  if (chamber.state != core::ChamberState::Active)
    return runner_failure("action targets a Chamber that is not active");
  // `std::includes` needs both ranges sorted in the same order. Requiring {A, C} from a Chamber
  // with {A, B, C} passes, {A, D} does not, and an empty requirement passes.
  if (!std::includes(chamber.capabilities.begin(), chamber.capabilities.end(),
                     intent.required_capabilities.begin(), intent.required_capabilities.end()))
    return runner_failure("action exceeds the cloud-visible Chamber capabilities");
  if (broader(intent.data_egress, chamber.data_egress))
    return runner_failure("action exceeds the cloud-visible Chamber egress policy");

  const auto& registry = local->second.registry;
  const auto tool_capability = registry.station_capability_for_tool(intent.tool);
  if (!tool_capability) return runner_failure("action names an unknown local tool");
  // The local descriptor decides what a tool does. An action cannot present a tool under another
  // capability or effect than the registry holds for it.
  if (*tool_capability != intent.required_capability)
    return runner_failure("action capability does not match the local tool descriptor");
  if (registry.effect_expectation_for_tool(intent.tool) != intent.effect_expectation)
    return runner_failure("action effect expectation does not match the local tool descriptor");
  // Beside the tool's own capability only network egress and secret use may be listed. Any other
  // is refused even when the Chamber grants it, because this tool has no use for it.
  for (const auto capability : intent.required_capabilities) {
    if (capability != *tool_capability && capability != core::Capability::NetworkEgress &&
        capability != core::Capability::SecretsUse)
      return runner_failure("action contains an unsupported cross-cutting capability");
  }
  // "shell.exec" counts as network-capable only where the registry maps it to host execution;
  // under another capability this demand does not apply to it. The "browser." tools count whatever
  // their capability.
  const bool network_capable =
      (intent.tool == "shell.exec" && *tool_capability == core::Capability::ProcessExecHost) ||
      intent.tool.starts_with("browser.");
  if (network_capable && !intent.required_capabilities.contains(core::Capability::NetworkEgress))
    return runner_failure("network-capable action omits network egress authority");
  // The marker is found at any depth of the arguments, so one string inside a nested array is
  // enough to demand secret use.
  if (json_contains_local_token(intent.arguments) &&
      !intent.required_capabilities.contains(core::Capability::SecretsUse))
    return runner_failure("tokenized local data action omits secret-use authority");
  // A signed ceiling is a promise to the signer, so an action that sets either one is refused
  // instead of being run without it.
  if (intent.resource_limits.memory_bytes || intent.resource_limits.cpu_time_ms)
    return runner_failure("selected local provider cannot enforce signed memory or CPU ceilings");
  // Together with the cloud check above, the action has to fit the narrower of the two egress
  // policies.
  if (broader(intent.data_egress, local->second.config.data_egress))
    return runner_failure("action data egress is broader than local Chamber policy");
  // Points into `chambers_`, which does not change after `create`, so it outlives the lock and
  // stays valid as long as the runtime.
  return &local->second;
}

}  // namespace tarno::chat_runner::station_state
