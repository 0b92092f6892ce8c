#include "ui/markdown/held_line.hpp"

#include <algorithm>

namespace tarno::ui::markdown {
namespace {

bool space(char c) {
  return c == ' ';
}

// A held line is a few marks after its quotes' and items' markers: a longer last line is drawn.
constexpr std::size_t kLongestHeld = 128;

bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool only(std::string_view s, std::string_view chars) {
  return s.find_first_not_of(chars) == std::string_view::npos;
}

std::size_t digits(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && digit(s[n])) ++n;
  return n;
}

// The most marks a held line holds: enough for an item's number ("1.") or a heading's underline
// ("--") to be told by the character after them; from three on ("---", "```") what they are
// drawn as holds for longer lines too.
constexpr std::size_t kHeldMarks = 2;

std::size_t marks(std::string_view s) {
  return static_cast<std::size_t>(std::ranges::count_if(s, [](char c) { return !space(c); }));
}

// `s` without its leading run of `c`.
std::string_view after_run(std::string_view s, char c) {
  return s.substr(std::min(s.find_first_not_of(c), s.size()));
}

// The length of a list item's marker and the space after it at the start of `s`, or 0.
std::size_t item_marker(std::string_view s) {
  std::size_t n = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == '*')) {
    n = 1;
  } else {
    n = digits(s);
    if (n == 0 || n > 9 || n == s.size() || (s[n] != '.' && s[n] != ')')) return 0;
    ++n;
  }
  return n < s.size() && space(s[n]) ? n + 1 : 0;
}

// `s` (after its quotes' and items' markers) may still become a thematic break, a heading or its
// underline, a table's delimiter row, a fence or an item's marker.
bool undecided(std::string_view s) {
  const char c = s[0];
  // "**" or "__" opens strong emphasis far more often than a break.
  if (c == '*' || c == '_' || c == '+') return s.size() == 1;
  if (c == '=') return only(after_run(s, '='), " ");
  if (c == '#') return only(s, "#");
  if (c == '`' || c == '~') return only(after_run(s, c), " ");
  if (only(s, "- ") || only(s, "|-: ")) return true;
  const std::size_t n = digits(s);
  return n > 0 && n <= 9 && (n == s.size() || (n + 1 == s.size() && (s[n] == '.' || s[n] == ')')));
}

}  // namespace

std::string_view whole_characters(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && start + 4 > text.size() &&
         (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
    --start;
  if (start == 0) return text;
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return lead < 0xF8 && text.size() - (start - 1) < length ? text.substr(0, start - 1) : text;
}

std::size_t held_line_start(std::string_view text) {
  const std::string_view tail = text.substr(text.size() - std::min(text.size(), kLongestHeld + 1));
  const std::size_t end = tail.find_last_of("\r\n");
  if (end == std::string_view::npos && tail.size() < text.size()) return text.size();
  const std::size_t start =
      text.size() - tail.size() + (end == std::string_view::npos ? 0 : end + 1);
  if (text.size() - start > kLongestHeld) return text.size();
  std::string_view s = text.substr(start);
  // A tab, a vertical tab or a form feed: four columns of indent, or a line no hold waits for.
  if (s.find_first_of("\t\v\f") != std::string_view::npos) return text.size();
  bool item = false;
  for (;;) {
    std::size_t n = 0;
    while (n < s.size() && space(s[n])) ++n;
    s.remove_prefix(n);
    if (!s.empty() && s[0] == '>') {
      s.remove_prefix(1);
      item = false;
      continue;
    }
    n = item_marker(s);
    if (n == 0) break;
    s.remove_prefix(n);
    item = true;
  }
  // An item with nothing in it yet may still be a heading's underline ("- ") or the text of the
  // paragraph above it ("2. "). A longer run of marks is drawn as it stands: holding it would
  // keep the line back for as long as it grows.
  const bool held = s.empty() ? item : undecided(s) && marks(s) <= kHeldMarks;
  return held ? start : text.size();
}

}  // namespace tarno::ui::markdown
