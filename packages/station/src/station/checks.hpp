#pragma once

// Small checks that the configuration, pairing and setup files share.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/white_space.hpp"

namespace tarno::station {

// Whether a list of capability or tool names holds `name` (exactly).
inline bool lists(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Empty, or only Unicode white space.
inline bool blank(std::string_view text) {
  return json::trim_unicode_white_space(text).empty();
}

// Characters of UTF-8 text: every byte but the continuation bytes.
inline std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace tarno::station
