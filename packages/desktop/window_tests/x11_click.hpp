#pragma once

namespace tarno::desktop::platform {

// Moves the pointer to view coordinates (x, y) of the app's window and
// clicks the primary button through the X test extension.
bool x11_click_in_view(int x, int y);

// Moves the pointer there and turns the wheel up `steps` steps, as a person scrolls.
bool x11_wheel_up_in_view(int x, int y, int steps);

// Moves the pointer to view coordinates (x, y) and presses nothing.
bool x11_move_in_view(int x, int y);

}  // namespace tarno::desktop::platform

namespace tarno::desktop::platform {

// Presses and releases the key of an X keysym (XK_k, XK_Escape), with
// Control held when asked, through the X test extension.
bool x11_press_key(unsigned long keysym, bool control = false);

}  // namespace tarno::desktop::platform
