#pragma once

// The probe that every provider working inside a Chamber's folders starts from: how many of the
// configured roots could be opened.

#include <string_view>

#include "chat_runner/providers/tool_provider.hpp"
#include "chat_runner/tools/workspace.hpp"

namespace tarno::chat_runner::providers {

// One required WorkspaceRoots permission, "{} readable root(s)"; Unavailable without a readable
// root, Degraded ("{} of {} workspace roots are readable") when some are missing.
ProviderProbe workspace_probe(std::string_view provider_id, const tools::Workspace& workspace);

}  // namespace tarno::chat_runner::providers
