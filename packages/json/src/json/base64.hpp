#pragma once

// Bytes as a JSON string: standard Base64 with padding.

#include <optional>
#include <string>
#include <string_view>

namespace tarno::json {

std::string encode_base64(std::string_view bytes);

// None for anything but standard Base64 with its padding (length a multiple of four, "=" only
// at the end).
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tarno::json
