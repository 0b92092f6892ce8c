/*
 * Scans HTML text one piece at a time, keeping no state between calls. The caller passes the index
 * of a '<' or '&'; read_tag answers with the absolute index after the tag, read_reference with a
 * length to add to the index. Both return nullopt when nothing usable starts there. Attribute
 * values come out of read_tag undecoded, and decode_references turns such raw text into plain
 * text.
 */
#include "reactive/detail/html_tags.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "reactive/detail/utf8_encode.hpp"

namespace tarno::reactive::detail {
namespace {

constexpr std::array<std::string_view, 5> void_elements = {"br", "hr", "img", "input", "wbr"};

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_';
}

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The match is exact, so the name must already be lower case: "BR" is not found.
bool void_element(std::string_view name) {
  return std::ranges::find(void_elements, name) != void_elements.end();
}

std::optional<std::pair<std::string, std::size_t>> read_reference(std::string_view s,
                                                                  std::size_t i) {
  const std::size_t end = s.find(';', i);
  // Allows at most 11 characters between '&' and ';', so a distant semicolon in prose doesn't
  // count.
  if (end == std::string_view::npos || end - i > 12) return std::nullopt;
  const std::string_view body = s.substr(i + 1, end - i - 1);
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    unsigned long cp = 0;
    for (char c : digits) {
      const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c))
                        ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                        : -1;
      if (d < 0) return std::nullopt;
      // For "&#x41;" the digits are "41": 4, then 4 * 16 + 1 = 65, which is "A".
      cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
      // Checking after each digit also keeps cp from overflowing on long input.
      if (cp > 0x10FFFF) return std::nullopt;
    }
    auto text = utf8_encode(cp);
    if (!text) return std::nullopt;
    // The length covers both '&' and ';': "&#65;" gives 5.
    return std::pair{*text, end - i + 1};
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> named = {{
      {"amp", "&"},
      {"lt", "<"},
      {"gt", ">"},
      {"quot", "\""},
      {"apos", "'"},
      {"nbsp", "\xC2\xA0"},
      {"copy", "\xC2\xA9"},
  }};
  for (const auto& [name, text] : named) {
    if (body == name) return std::pair{std::string(text), end - i + 1};
  }
  return std::nullopt;
}

std::optional<std::string> decode_references(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    // "a & b" keeps its '&', while "&foo;" or "&#" fails the whole string.
    auto ref = read_reference(s, i);
    if (!ref) {
      // A bare '&' followed by something that cannot start a reference is text.
      if (i + 1 < s.size() &&
          (std::isalnum(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '#'))
        return std::nullopt;
      out += s[i++];
      continue;
    }
    out += ref->first;
    i += ref->second;
  }
  return out;
}

std::optional<HtmlTag> read_tag(std::string_view s, std::size_t i) {
  HtmlTag tag;
  std::size_t p = i + 1;
  if (p < s.size() && s[p] == '/') {
    tag.closing = true;
    ++p;
  }
  // Text such as "< 3" and markup such as "<!--" stop here, since a name must begin with a letter.
  if (p >= s.size() || !std::isalpha(static_cast<unsigned char>(s[p]))) return std::nullopt;
  const std::size_t name_start = p;
  while (p < s.size() && name_char(s[p])) ++p;
  tag.name = lowercase(s.substr(name_start, p - name_start));
  while (p < s.size()) {
    while (p < s.size() && (space(s[p]) || s[p] == '/')) ++p;
    if (p >= s.size()) break;
    if (s[p] == '>') {
      tag.end = p + 1;
      return tag;
    }
    const std::size_t a = p;
    while (p < s.size() && !space(s[p]) && s[p] != '=' && s[p] != '>' && s[p] != '/') ++p;
    // Only '=' can leave the name empty here; taking it as the name keeps the loop moving forward.
    if (p == a) ++p;  // a stray character such as '"' or '<'
    std::string name = lowercase(s.substr(a, p - a));
    while (p < s.size() && space(s[p])) ++p;
    std::string value;
    if (p < s.size() && s[p] == '=') {
      ++p;
      while (p < s.size() && space(s[p])) ++p;
      // A quoted value may hold '>' or spaces without ending the tag.
      if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
        const char quote = s[p++];
        const std::size_t close = s.find(quote, p);
        if (close == std::string_view::npos) return std::nullopt;
        value = std::string(s.substr(p, close - p));
        p = close + 1;
      } else {
        // Unquoted, a '/' belongs to the value, so href=a/b stays whole.
        const std::size_t v = p;
        while (p < s.size() && !space(s[p]) && s[p] != '>') ++p;
        value = std::string(s.substr(v, p - v));
      }
    }
    // Repeated names are all kept, in source order; an attribute without '=' gets an empty value.
    tag.attributes.emplace_back(std::move(name), std::move(value));
  }
  return std::nullopt;  // never closed: the rest is text
}

}  // namespace tarno::reactive::detail
