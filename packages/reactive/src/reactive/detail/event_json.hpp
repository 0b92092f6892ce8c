#pragma once

// Reading the parts of a page event message beyond type, node, button,
// modifiers, key, value and checked. Private to the JSON bridge.

#include <nlohmann/json_fwd.hpp>

#include "reactive/event.hpp"

namespace tarno::reactive::detail {

// Members of the wrong type are ignored: the page is not trusted to be right.
void read_event_details(const nlohmann::json& message, Event& event);

}  // namespace tarno::reactive::detail
