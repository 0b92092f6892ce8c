#pragma once

// The Unicode White_Space trim that every bounded text, key text and token file shares.

#include <string_view>

namespace tarno::json {

// `text` without the characters of the Unicode White_Space property at either end. Unlike
// isspace this covers U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000, and leaves U+200B and U+FEFF alone, as they are not White_Space. Bytes that are
// not UTF-8 stop the trim.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace tarno::json
