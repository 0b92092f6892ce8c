/*
 * Reduces a provider's probe to a yes or no for execution and to a capability status, and reads
 * string arguments of tool calls. The status takes its ready flag from the same execution test, so
 * the two cannot disagree.
 */
#include "chat_runner/providers/tool_provider.hpp"

#include <algorithm>

#include "json/value_tree.hpp"

namespace tarno::chat_runner::providers {

bool ProviderProbe::permits_execution() const {
  if (availability == ProviderAvailability::Unavailable) return false;
  // An empty permission list passes, and a Degraded provider is judged by its permissions alone.
  return std::none_of(permissions.begin(), permissions.end(), [](const PermissionProbe& p) {
    return p.required && p.state != PermissionProbeState::Granted;
  });
}

LocalCapabilityStatus status_from_probe(const ProviderProbe& probe) {
  const auto any = [&](PermissionProbeState state) {
    return std::any_of(probe.permissions.begin(), probe.permissions.end(),
                       [&](const PermissionProbe& p) { return p.state == state; });
  };
  LocalCapabilityStatus status;
  status.ready = probe.permits_execution();
  CapabilityReadiness health = CapabilityReadiness::Ready;
  if (!status.ready) {
    // Optional permissions count here too: a required Denied beside an optional Unsupported gives
    // Unsupported. An Unavailable probe with all its permissions Granted ends as Blocked.
    health = any(PermissionProbeState::Unsupported) ? CapabilityReadiness::Unsupported
             : any(PermissionProbeState::Missing)   ? CapabilityReadiness::NeedsSetup
                                                    : CapabilityReadiness::Blocked;
  }
  status.state_code = static_cast<std::uint8_t>(health);
  status.message = probe.message.value_or("Local capability is ready");
  return status;
}

ProviderError missing_argument(std::string_view tool, std::string_view key) {
  return ProviderError::InvalidArguments{std::string(tool) + " requires '" + std::string(key) +
                                         "'"};
}

std::optional<std::string> string_argument(const json::Value& arguments, std::string_view key) {
  if (arguments.is_null()) return std::nullopt;
  const auto& tree = arguments.tree();
  if (!tree.is_object()) return std::nullopt;
  const auto found = tree.find(key);
  // A number or a null under the key is treated like an absent key, so callers handle one case.
  if (found == tree.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace tarno::chat_runner::providers
