#pragma once

namespace tarno::desktop::platform {

// Moves the pointer to view coordinates (x, y) of the app's window and
// clicks the primary button through the X test extension.
bool x11_click_in_view(int x, int y);

}  // namespace tarno::desktop::platform
