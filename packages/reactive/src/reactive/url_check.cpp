#include "reactive/url_check.hpp"

#include <array>
#include <cctype>

namespace tarno::reactive {
namespace {

char ascii_lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// ASCII controls, space, and the non-ASCII white space a browser could drop.
bool ignorable(std::string_view s, std::size_t i, std::size_t& width) {
  const auto c = static_cast<unsigned char>(s[i]);
  width = 1;
  if (c <= 0x20 || c == 0x7F) return true;
  // U+00A0 and U+0080..U+009F (C1 controls) in UTF-8.
  if (c == 0xC2 && i + 1 < s.size()) {
    const auto d = static_cast<unsigned char>(s[i + 1]);
    if (d == 0xA0 || (d >= 0x80 && d <= 0x9F)) {
      width = 2;
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_allowed_url(std::string_view url) {
  // The scheme, if any, is what comes before the first ':' once ignorable
  // characters are gone, provided no '/', '?' or '#' comes first.
  std::string scheme;
  for (std::size_t i = 0; i < url.size();) {
    std::size_t width = 1;
    if (ignorable(url, i, width)) {
      i += width;
      continue;
    }
    const char c = url[i];
    if (c == ':') {
      static constexpr std::array<std::string_view, 4> allowed = {"http", "https", "mailto",
                                                                  "tarno"};
      for (std::string_view a : allowed) {
        if (equals_ignoring_case(scheme, a)) return true;
      }
      return false;
    }
    if (c == '/' || c == '?' || c == '#') return true;  // relative
    scheme += c;
    ++i;
  }
  return true;  // no colon at all: relative
}

std::string safe_url(std::string_view url) {
  return is_allowed_url(url) ? std::string(url) : std::string("#");
}

bool is_url_attribute(std::string_view name) {
  static constexpr std::array<std::string_view, 7> names = {
      "href", "src", "xlink:href", "action", "formaction", "poster", "data"};
  for (std::string_view n : names) {
    if (equals_ignoring_case(name, n)) return true;
  }
  return false;
}

bool is_script_attribute(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size() && static_cast<unsigned char>(name[start]) <= 0x20) ++start;
  name.remove_prefix(start);
  return (name.size() >= 2 && ascii_lower(name[0]) == 'o' && ascii_lower(name[1]) == 'n') ||
         equals_ignoring_case(name, "srcdoc");
}

}  // namespace tarno::reactive
