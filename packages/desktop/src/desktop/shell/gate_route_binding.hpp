#pragma once

// What a Gate deep link adds to the Gate page: the Passage and the action it was sent for.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop_intent/desktop_intent.hpp"
#include "ui/chat/gates/gate_reading.hpp"

namespace tarno::desktop::shell {

// The page's own binding: a lowercase hyphenated UUID and 64 lowercase hexadecimal digits.
using GateRouteBinding = ui::chat::GateRouteBinding;

// The binding when `current` is a Gate intent whose id, as lowercase text, is exactly
// `route_id`; none otherwise.
std::optional<GateRouteBinding> gate_route_binding(
    const std::optional<desktop_intent::DesktopIntent>& current, std::string_view route_id);

}  // namespace tarno::desktop::shell
