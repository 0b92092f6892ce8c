#pragma once

// The strict grammar of "tarno:" links. Every check has a code; a link is refused with the code
// of the first check it fails, in this order:
//   0 longer than 2048 bytes          1 a byte outside ASCII
//   6 a "%" anywhere (nothing is ever percent-decoded)
//   2 not a URL                       3 a scheme other than "tarno" (any case)
//   4 a user name, password, port or fragment
//   5 a host or path outside the four forms
//   6 a value or query outside the four forms (ids, hash, pairing code, query members)
// The four forms:
//   tarno://gates/{uuid}?passage_id={uuid}&action_hash={64 lowercase hex}
//   tarno://stations/pair?pairing_id={uuid}&code={XXXXX-XXXXX}
//   tarno://stations/{uuid}
//   tarno://passages/{uuid}

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "desktop/desktop_intent/intent.hpp"

namespace tarno::desktop::desktop_intent {

inline constexpr std::size_t max_link_bytes = 2048;

namespace link_check {
inline constexpr std::uint8_t too_long = 0;
inline constexpr std::uint8_t not_ascii = 1;
inline constexpr std::uint8_t not_a_url = 2;
inline constexpr std::uint8_t wrong_scheme = 3;
inline constexpr std::uint8_t extra_parts = 4;
inline constexpr std::uint8_t wrong_place = 5;
inline constexpr std::uint8_t wrong_value = 6;
}  // namespace link_check

// The intent a link asks for, or the code of the first check it fails.
std::expected<DesktopIntent, std::uint8_t> parse_deep_link(std::string_view text);

// Five characters of "23456789ABCDEFGHJKLMNPQRSTUVWXYZ", a hyphen, five more.
bool is_pairing_code(std::string_view code);

}  // namespace tarno::desktop::desktop_intent
