/*
 * Changes the case of UTF-8 text through ICU's root locale, so the result does not depend on the
 * machine's language, and cuts off a first character by its lead byte.
 */
#include "ui/console/text_case.hpp"

#include <unicode/locid.h>
#include <algorithm>
#include <unicode/unistr.h>

#include "json/white_space.hpp"

namespace tarno::ui::console {

std::string to_upper_full(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  u.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string to_lower_full(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string_view first_char(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t n = 1;
  // The lead byte alone gives the length: "ß" starts with 0xC3, so 2 bytes. A stray continuation
  // byte counts as 1, and a character cut short ends with the text.
  if (lead >= 0xF0) n = 4;
  else if (lead >= 0xE0) n = 3;
  else if (lead >= 0xC0) n = 2;
  return text.substr(0, std::min(n, text.size()));
}

std::string upper_first(std::string_view text) {
  const auto first = first_char(text);
  // The rest is cut by the first character's length before mapping, as the mapped one may be
  // longer.
  return to_upper_full(first) + std::string(text.substr(first.size()));
}

std::string_view trim(std::string_view text) {
  return json::trim_unicode_white_space(text);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace tarno::ui::console
