#include "reactive/markdown_stream/line_start.hpp"

#include <cstddef>

namespace tarno::reactive::detail::md {
namespace line_marks {

constexpr std::string_view kTagCharacters =
    "</!?[-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool only(std::string_view s, std::string_view chars) {
  return s.find_first_not_of(chars) == std::string_view::npos;
}

std::size_t run(std::string_view s, char c) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  return n;
}

// `s` starts with the line's first mark (at most three spaces stood before it).
bool tells(std::string_view s, bool after_blank) {
  const char c = s[0];
  switch (c) {
    case '-':
    case '*':
    case '+':
    case '_':
    case '=': {
      // Marks and spaces only: a thematic break, a heading's underline or an item that may yet
      // become one of those, or text.
      const char marks[] = {c, ' ', '\t', '\0'};
      if (only(s, marks)) return false;
      // A table's delimiter row ("--|--").
      return !(c == '-' && only(s, "-:| \t"));
    }
    case '|':
    case ':':
      return !only(s, "-:| \t");
    case '#': {
      const std::size_t n = run(s, '#');
      return n > 6 || n < s.size();  // an empty heading so far may yet be text ("#x")
    }
    case '`':
    case '~': {
      const std::size_t n = run(s, c);
      if (n == s.size()) return false;  // "``" may grow into a fence
      if (n < 3) return true;
      // A fence whose info string holds a backtick (after backticks) or bytes that are no UTF-8
      // is a paragraph's text: after a paragraph, which it would continue, the line is known
      // only once it ends.
      return after_blank || (c == '`' && s.find('`', n) != std::string_view::npos);
    }
    case '<':
      // An HTML block of the kinds that may interrupt a paragraph is known by its tag's name.
      return after_blank || !only(s, kTagCharacters);
    default:
      break;
  }
  if (digit(c)) {
    std::size_t n = 0;
    while (n < s.size() && digit(s[n])) ++n;
    if (n > 9) return true;           // too long for an item's number
    if (n == s.size()) return false;  // may yet become an item's number
    if (s[n] != '.' && s[n] != ')') return true;
    if (n + 1 == s.size()) return false;  // "1." may yet be "1.5"
    if (s[n + 1] != ' ' && s[n + 1] != '\t') return true;
    // An empty item so far: after a paragraph it is the paragraph's text until a word follows.
    return s.find_first_not_of(" \t", n + 1) != std::string_view::npos;
  }
  return true;
}

}  // namespace line_marks

bool tells_its_block(std::string_view line, bool after_blank) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  if (n == line.size() || line[n] == '\t') return false;  // blank so far, or a tab's width
  if (n >= 4) return true;                                // indented code or a paragraph's text
  return line_marks::tells(line.substr(n), after_blank);
}

bool opens_paragraph(std::string_view s) {
  if (s.empty()) return false;
  const char c = s[0];
  if (c == '[' || c == '>') return false;
  if (c == '-' || c == '*' || c == '+') {
    // Emphasis or text: the mark is followed by something that is neither a space nor more of
    // the same mark (which may still become a thematic break).
    return s.size() >= 2 && s[1] != ' ' && s[1] != '\t' &&
           s.find_first_not_of(c) != std::string_view::npos && line_marks::tells(s, false);
  }
  if (line_marks::digit(c)) {
    std::size_t n = 0;
    while (n < s.size() && line_marks::digit(s[n])) ++n;
    return n < s.size() && (n > 9 || (s[n] != '.' && s[n] != ')') ||
                            (n + 1 < s.size() && s[n + 1] != ' ' && s[n + 1] != '\t'));
  }
  return true;
}

}  // namespace tarno::reactive::detail::md
