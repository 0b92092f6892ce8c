#pragma once

// The one text form of binary values on the wire: RFC 4648 URL-safe base64 without padding,
// read strictly so that every value has exactly one accepted text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarno::core {

// Characters of the unpadded text of `size` bytes: 32 give 43, 64 give 86.
constexpr std::size_t base64url_length(std::size_t size) {
  return (size * 4 + 2) / 3;
}

std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Fills `out` exactly from `text`, or returns false: the text must have exactly the length of
// `out.size()` bytes, only alphabet characters (no padding, white space, "+" or "/") and zero
// spare bits in its last character. `out` is unspecified after a refusal.
bool base64url_decode_exact(std::string_view text, std::span<std::uint8_t> out);

}  // namespace tarno::core
