#pragma once

#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::desktop {

// A small page that shows the whole path working (rendering, events, state,
// a controlled form) until the app's own root component exists.
reactive::Node demo_page(reactive::Scope& cx);

}  // namespace tarno::desktop
