#pragma once

// What a signed-in user sees: the workbench frame around the page of the current desktop route.
// The routed pages arrive one by one; until a page exists its place stays empty under its title.

#include <optional>
#include <string>
#include <string_view>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::desktop {

// The workbench section of a desktop path, or none when the path has no workbench page.
std::optional<std::string> workbench_section(std::string_view path);

// Goes inside the console guard: it needs the signed-in frame's context.
reactive::Node signed_in_layout(reactive::Scope& cx);

}  // namespace tarno::desktop
