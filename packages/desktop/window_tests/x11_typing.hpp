#pragma once

#include <chrono>
#include <string_view>

namespace tarno::desktop::platform {

// Types printable ASCII text into whatever has the keyboard focus, as a person would: one key
// press and release per character (Shift held where the keyboard needs it) through the X test
// extension, `per_key` apart, the main loop running in between. False when a character has no
// key on the keyboard.
bool x11_type_text(std::string_view text, std::chrono::milliseconds per_key);

}  // namespace tarno::desktop::platform
