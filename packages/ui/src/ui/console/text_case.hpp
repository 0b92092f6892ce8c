#pragma once

// Full Unicode case mapping of UTF-8 text (one character may become several:
// "ß" upper-cases to "SS"), and the helpers the labels share.

#include <string>
#include <string_view>

namespace tarno::ui::console {

std::string to_upper_full(std::string_view text);
std::string to_lower_full(std::string_view text);
// The first character upper-cased in full, the rest unchanged.
std::string upper_first(std::string_view text);
// The first character of UTF-8 text (empty for empty text).
std::string_view first_char(std::string_view text);
// Without Unicode White_Space at either end: the one trim of the project
// (json::trim_unicode_white_space).
std::string_view trim(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace tarno::ui::console
