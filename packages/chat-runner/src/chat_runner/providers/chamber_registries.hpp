#pragma once

// Assembling one Chamber's registry from its settings (the ProviderRegistry factories): which
// tool names the owner allows, whether shell commands run in the container sandbox or on the
// host, and the optional policies of the other providers.

#include <optional>
#include <string_view>

#include "chat_runner/providers/provider_registry.hpp"

namespace tarno::chat_runner::providers {

// The capability an allowed tool name enables; none for a name no provider serves.
std::optional<ProviderCapability> capability_of_allowed_tool(std::string_view tool, bool sandboxed);

bool is_browser_tool(std::string_view tool);
bool is_computer_tool(std::string_view tool);

}  // namespace tarno::chat_runner::providers
