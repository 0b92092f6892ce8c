#pragma once

namespace tarno::desktop::platform {

// Presses and releases the key of an X keysym with Shift held, through the X test extension.
bool x11_press_shifted_key(unsigned long keysym);

}  // namespace tarno::desktop::platform
