#include "ui/console/util.hpp"

#include <cctype>
#include <utility>

#include "api/service_call_error.hpp"
#include "ui/console/text_case.hpp"

namespace tarno::ui::console {

std::string clean_error(std::string_view display_text) {
  constexpr std::string_view prefix = "error running server function: ";
  std::string_view text = trim(display_text);
  if (text.size() >= prefix.size() && text.starts_with(prefix)) {
    text.remove_prefix(prefix.size());
  } else if (text == trim(prefix)) {
    // Trimming took the prefix's own trailing space: still nothing to say.
    return {};
  }
  if (text.ends_with(")")) {
    const auto at = text.rfind(" (details: ");
    if (at != std::string_view::npos) text = text.substr(0, at);
  }
  return std::string(trim(text));
}

std::string clean_error(const api::ServiceCallError& error) {
  return clean_error(error.display_text());
}

namespace {

// Character references a browser would decode in an attribute: numeric
// ones and the named ones that spell URL syntax or white space.
std::string decode_references(std::string_view text) {
  static constexpr std::pair<std::string_view, char> named[] = {
      {"&colon;", ':'}, {"&Tab;", '\t'}, {"&NewLine;", '\n'}, {"&sol;", '/'},
      {"&quest;", '?'}, {"&num;", '#'}, {"&period;", '.'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    bool decoded = false;
    for (const auto& [name, c] : named) {
      if (text.substr(i).starts_with(name)) {
        out.push_back(c);
        i += name.size();
        decoded = true;
        break;
      }
    }
    if (!decoded && i + 2 < text.size() && text[i + 1] == '#') {
      std::size_t j = i + 2;
      const bool hex = text[j] == 'x' || text[j] == 'X';
      if (hex) ++j;
      unsigned long code = 0;
      const std::size_t digits_from = j;
      while (j < text.size() && j - digits_from < 8 &&
             (hex ? std::isxdigit(static_cast<unsigned char>(text[j]))
                  : std::isdigit(static_cast<unsigned char>(text[j])))) {
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(
                   std::isdigit(static_cast<unsigned char>(text[j]))
                       ? text[j] - '0'
                       : (std::tolower(static_cast<unsigned char>(text[j])) - 'a' + 10));
        ++j;
      }
      if (j > digits_from) {
        if (j < text.size() && text[j] == ';') ++j;
        // Only ASCII matters for reading a scheme; anything else stays out.
        out.push_back(code < 0x80 ? static_cast<char>(code) : '?');
        i = j;
        decoded = true;
      }
    }
    if (!decoded) out.push_back(text[i++]);
  }
  return out;
}

// Without the controls (C0, DEL, C1) and Unicode White_Space at the start, in
// any order: one pass over the run of both, so that none of them is left to
// stand before the scheme.
std::string_view trim_leading_controls_and_white_space(std::string_view text) {
  while (true) {
    const auto before = text.size();
    text = trim(text);
    while (!text.empty()) {
      const auto u = static_cast<unsigned char>(text[0]);
      const bool c1 = u == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) >= 0x80 &&
                      static_cast<unsigned char>(text[1]) <= 0x9F;
      if (u < 0x20 || u == 0x7F)
        text.remove_prefix(1);
      else if (c1)
        text.remove_prefix(2);
      else
        break;
    }
    if (text.size() == before) return text;
  }
}

}  // namespace

std::string sanitize_url(std::string_view destination) {
  // What a browser reads: references decoded, ASCII control characters and
  // white space dropped; at the start, any control and Unicode White_Space.
  std::string compact;
  for (char c : decode_references(trim_leading_controls_and_white_space(destination))) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) continue;
    compact.push_back(c);
  }
  if (compact.empty()) return std::string(destination);
  if (compact.starts_with("//") || compact.starts_with("\\\\") || compact.starts_with("/\\") ||
      compact.starts_with("\\/"))
    return "#";
  // A scheme is letters, digits, "+", "-", "." before the first ":" that
  // comes before any "/", "?" or "#".
  const auto end = compact.find_first_of(":/?#");
  if (end == std::string::npos || compact[end] != ':') return std::string(destination);
  const std::string scheme = ascii_lower(std::string_view(compact).substr(0, end));
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return std::string(destination);
  return "#";
}

}  // namespace tarno::ui::console
