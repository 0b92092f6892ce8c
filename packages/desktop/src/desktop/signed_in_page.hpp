#pragma once

// What a signed-in user sees until the workbench frame arrives: who is signed in, which service
// this run reaches, and sign-out.

#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::desktop {

// Finds the ConsoleSession in the context (below the console guard).
reactive::Node signed_in_page(reactive::Scope& cx);

}  // namespace tarno::desktop
