#pragma once

#include <optional>
#include <string>

namespace tarno::reactive::detail {

// A code point's UTF-8 bytes; nothing for NUL, a surrogate or a value past U+10FFFF.
std::optional<std::string> utf8_encode(unsigned long cp);

}  // namespace tarno::reactive::detail
