/*
 * Compares the number of opened roots with the number configured and derives the permission, the
 * availability and the message from the two.
 */
#include "chat_runner/providers/workspace_probe.hpp"

namespace tarno::chat_runner::providers {

ProviderProbe workspace_probe(std::string_view provider_id, const tools::Workspace& workspace) {
  const std::size_t readable = workspace.roots.size();
  const std::size_t configured = workspace.configured_root_count;
  ProviderProbe probe;
  probe.provider_id = std::string(provider_id);
  probe.permissions.push_back(PermissionProbe{
      .detail = std::to_string(readable) + " readable root(s)",
      .required = true,
      .state = readable == 0 ? PermissionProbeState::Missing : PermissionProbeState::Granted,
      .kind = PermissionKind::WorkspaceRoots,
  });
  // Tested first, so zero readable roots of zero configured is Unavailable and not Available.
  if (readable == 0) {
    probe.availability = ProviderAvailability::Unavailable;
    probe.message = "no configured workspace root is readable";
  } else if (readable >= configured) {
    probe.availability = ProviderAvailability::Available;
  } else {
    // With 2 of 3 roots the permission above stays Granted, so permits_execution() still returns
    // true.
    probe.availability = ProviderAvailability::Degraded;
    probe.message = std::to_string(readable) + " of " + std::to_string(configured) +
                    " workspace roots are readable";
  }
  return probe;
}

}  // namespace tarno::chat_runner::providers
