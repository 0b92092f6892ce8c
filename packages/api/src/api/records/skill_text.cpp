#include "api/records/skill_text.hpp"

#include <array>
#include <cstddef>

namespace tarno::api {
namespace {

// The White_Space characters as UTF-8 bytes.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::size_t white_space_at_start(std::string_view text) {
  for (const auto ws : kWhiteSpace)
    if (text.starts_with(ws)) return ws.size();
  return 0;
}

std::size_t white_space_at_end(std::string_view text) {
  for (const auto ws : kWhiteSpace)
    if (text.ends_with(ws)) return ws.size();
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t n = white_space_at_start(text)) text.remove_prefix(n);
  while (const std::size_t n = white_space_at_end(text)) text.remove_suffix(n);
  return text;
}

std::string_view short_hash(std::string_view hash) {
  constexpr std::size_t kShown = 12;
  if (hash.size() <= kShown) return hash;
  const auto next = static_cast<unsigned char>(hash[kShown]);
  if ((next & 0xC0) == 0x80) return hash;  // a continuation byte: no character boundary there
  return hash.substr(0, kShown);
}

}  // namespace tarno::api
