/*
 * Narrows the current intent down to a Gate approval for the route shown, then turns its
 * identifiers into text.
 */
#include "desktop/shell/gate_route_binding.hpp"

namespace tarno::desktop::shell {

std::optional<GateRouteBinding> gate_route_binding(
    const std::optional<desktop_intent::DesktopIntent>& current, std::string_view route_id) {
  if (!current) return std::nullopt;
  const auto* gate = std::get_if<desktop_intent::GateApprovalIntent>(&*current);
  // The null test comes first because get_if yields null for other intents.
  if (!gate || gate->gate_id.to_string() != route_id) return std::nullopt;
  return GateRouteBinding{gate->passage_id.to_string(), gate->action_hash.to_hex()};
}

}  // namespace tarno::desktop::shell
