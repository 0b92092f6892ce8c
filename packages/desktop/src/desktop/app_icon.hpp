#pragma once

#include "desktop/platform/rgba_image.hpp"

namespace tarno::desktop {

// The window icon, drawn in code: a 64 by 64 rounded square in the accent
// colour with two dark bars.
platform::RgbaImage draw_app_icon();

}  // namespace tarno::desktop
