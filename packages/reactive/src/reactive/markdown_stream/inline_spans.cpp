#include "reactive/markdown_stream/inline_spans.hpp"

#include <cstdint>
#include <vector>

namespace tarno::reactive::detail::md {
namespace inline_cuts {

// How a character next to a delimiter run counts for flanking. `unknown` stands for characters
// whose Unicode class is not looked up here: such a run is taken as a possible opener that closes
// nothing, which can only keep a cut from being made.
enum class Class : std::uint8_t { space, punctuation, other, unknown };

bool ascii_punctuation(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool blank(char c) {
  return c == ' ' || c == '\n';
}

// The code point starting at `at` (which begins a UTF-8 sequence); 0 when cut short.
std::uint32_t code_point(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  const std::size_t more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (more == 0 || at + more >= text.size()) return 0;
  std::uint32_t cp = b & (0x3Fu >> more);
  for (std::size_t k = 1; k <= more; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
  return cp;
}

// Letters of scripts that hold no punctuation or spaces in these ranges.
bool plain_letter(std::uint32_t cp) {
  return (cp >= 0xC0 && cp <= 0x24F) || (cp >= 0x400 && cp <= 0x481) ||
         (cp >= 0x48A && cp <= 0x52F) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3);
}

Class class_of(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
    return Class::space;
  if (c < 0x80) return ascii_punctuation(c) ? Class::punctuation : Class::other;
  return plain_letter(code_point(text, at)) ? Class::other : Class::unknown;
}

// The class of the character that ends before `at`.
Class class_before(std::string_view text, std::size_t at) {
  if (at == 0) return Class::space;
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return class_of(text, start);
}

struct Delimiter {
  char c;
  std::size_t length;     // the whole run, for the rule of three
  std::size_t remaining;  // not yet used by a match
  bool can_open;
  bool can_close;
};

struct Bracket {
  std::size_t bottom;  // delimiters below this belong outside it
  bool image;
  bool active = true;  // a link formed inside a link's text makes it plain text
};

// An autolink's inside: a scheme of 2 to 32 characters, ':' and no space, '<' or '>'.
bool autolink(std::string_view inside) {
  std::size_t i = 0;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (inside.empty() || !alpha(inside[0])) return false;
  for (i = 1; i < inside.size() && i <= 32; ++i) {
    const char c = inside[i];
    if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-')) break;
  }
  if (i < 2 || i > 32 || i >= inside.size() || inside[i] != ':') return false;
  for (++i; i < inside.size(); ++i) {
    const auto c = static_cast<unsigned char>(inside[i]);
    if (c <= 0x20 || c == '<' || c == '>' || c == 0x7F) return false;
  }
  return true;
}

// A link destination that the renderer takes as one for certain, with nothing in it that could
// be markup: no space or control character, no quote, angle bracket, backslash, backtick or
// square bracket, and balanced parentheses (its closing one excluded).
bool plain_destination(std::string_view inside) {
  int depth = 0;
  for (const char ch : inside) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return false;
    switch (ch) {
      case '<':
      case '>':
      case '"':
      case '\'':
      case '\\':
      case '`':
      case '[':
      case ']':
        return false;
      case '(':
        ++depth;
        break;
      case ')':
        if (--depth < 0) return false;
        break;
      default:
        break;
    }
  }
  return depth == 0;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t first_cut(std::size_t min_length) {
    const std::size_t n = text_.size();
    std::size_t i = 0;
    while (i < n) {
      // After a word (a tab before the cut would be trimmed off the run's end).
      if (i >= min_length && i > 0 && blank(text_[i]) && class_of(text_, i - 1) != Class::space &&
          cut_at(i))
        return i;
      const char c = text_[i];
      switch (c) {
        case '\\':
          i += (i + 1 < n && ascii_punctuation(static_cast<unsigned char>(text_[i + 1]))) ? 2 : 1;
          break;
        case '`': {
          const std::size_t after = code_span(i);
          if (after == std::string_view::npos) return std::string_view::npos;
          i = after;
          break;
        }
        case '<': {
          const std::size_t after = angle(i);
          if (after == std::string_view::npos) return std::string_view::npos;
          i = after;
          break;
        }
        case '!':
          if (i + 1 < n && text_[i + 1] == '[') {
            brackets_.push_back({stack_.size(), true});
            i += 2;
          } else {
            ++i;
          }
          break;
        case '[':
          brackets_.push_back({stack_.size(), false});
          ++i;
          break;
        case ']': {
          const std::size_t after = close_bracket(i);
          if (after == std::string_view::npos) return std::string_view::npos;
          i = after;
          break;
        }
        case '*':
        case '_':
        case '~':
          i = delimiter_run(i);
          break;
        default:
          ++i;
          break;
      }
    }
    return std::string_view::npos;
  }

 private:
  // The spaces from `q` are followed by a word, hold at most one line break (after no
  // backslash, which would make the break part of the text before), and nothing is open.
  bool cut_at(std::size_t q) const {
    std::size_t p = q;
    int breaks = 0;
    while (p < text_.size() && blank(text_[p])) breaks += text_[p++] == '\n' ? 1 : 0;
    if (p >= text_.size() || breaks > 1) return false;
    if (breaks == 1 && text_[q - 1] == '\\') return false;
    return stack_.empty() && brackets_.empty();
  }

  // After the code span opened at `at`; npos when no closing run of the same length follows
  // yet (a later one would still close it).
  std::size_t code_span(std::size_t at) const {
    std::size_t length = 0;
    while (at + length < text_.size() && text_[at + length] == '`') ++length;
    for (std::size_t i = at + length; i < text_.size();) {
      if (text_[i] != '`') {
        ++i;
        continue;
      }
      std::size_t run = 0;
      while (i + run < text_.size() && text_[i + run] == '`') ++run;
      if (run == length) return i + run;
      i += run;
    }
    return std::string_view::npos;
  }

  // After a '<' at `at`: an autolink or anything up to the next '>' that holds no markup (the
  // renderer may take it for a raw HTML tag, whose inside is plain text to it). npos when it is
  // open or holds markup.
  std::size_t angle(std::size_t at) const {
    if (at + 1 >= text_.size()) return std::string_view::npos;
    const char next = text_[at + 1];
    const bool tag_like = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                          next == '/' || next == '!' || next == '?';
    if (!tag_like) return at + 1;
    const std::size_t gt = text_.find('>', at + 1);
    if (gt == std::string_view::npos) return std::string_view::npos;
    if (autolink(text_.substr(at + 1, gt - at - 1))) return gt + 1;
    if (markup_inside(at + 1, gt)) return std::string_view::npos;
    return gt + 1;
  }

  // Whether [from, to) holds a backtick, a square bracket or a delimiter run that could open.
  bool markup_inside(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      const char c = text_[i];
      if (c == '`' || c == '[' || c == ']') return true;
      if (c == '*' || c == '_' || c == '~') {
        std::size_t end = i;
        while (end < to && text_[end] == c) ++end;
        if (flanks(i, end).can_open) return true;
        i = end - 1;
      }
    }
    return false;
  }

  struct Flanks {
    bool can_open;
    bool can_close;
  };

  // What a run of delimiter characters [from, to) can do, from its neighbours.
  Flanks flanks(std::size_t from, std::size_t to) const {
    const Class before = class_before(text_, from);
    const Class after = to < text_.size() ? class_of(text_, to) : Class::unknown;
    if (before == Class::unknown || after == Class::unknown) return {true, false};
    const bool left =
        after != Class::space &&
        (after != Class::punctuation || before == Class::space || before == Class::punctuation);
    const bool right =
        before != Class::space &&
        (before != Class::punctuation || after == Class::space || after == Class::punctuation);
    if (text_[from] == '_')
      return {left && (!right || before == Class::punctuation),
              right && (!left || after == Class::punctuation)};
    return {left, right};
  }

  std::size_t delimiter_run(std::size_t at) {
    const char c = text_[at];
    std::size_t end = at;
    while (end < text_.size() && text_[end] == c) ++end;
    const std::size_t length = end - at;
    if (c == '~' && length > 2) return end;  // not a strikethrough delimiter
    const Flanks f = flanks(at, end);
    Delimiter d{c, length, length, f.can_open, f.can_close};
    if (d.can_close) close(d);
    if (d.remaining > 0 && d.can_open) stack_.push_back(d);
    return end;
  }

  // Matches a closer with the openers before it, as emphasis is resolved: the nearest opener of
  // its character that the rule of three allows, inside the innermost open bracket.
  void close(Delimiter& closer) {
    const std::size_t bottom = brackets_.empty() ? 0 : brackets_.back().bottom;
    while (closer.remaining > 0) {
      std::size_t found = stack_.size();
      for (std::size_t k = stack_.size(); k > bottom; --k) {
        const Delimiter& o = stack_[k - 1];
        if (o.c != closer.c || !o.can_open) continue;
        const bool three_ok = !(closer.can_open || o.can_close) || closer.length % 3 == 0 ||
                              (o.length + closer.length) % 3 != 0;
        if (three_ok) {
          found = k - 1;
          break;
        }
      }
      if (found == stack_.size()) return;
      Delimiter& opener = stack_[found];
      if (closer.c == '~') {
        // Strikethrough pairs runs of the same length only.
        if (opener.remaining != closer.remaining) return;
        stack_.resize(found);
        closer.remaining = 0;
        return;
      }
      const std::size_t use = closer.remaining >= 2 && opener.remaining >= 2 ? 2 : 1;
      opener.remaining -= use;
      closer.remaining -= use;
      stack_.resize(opener.remaining == 0 ? found : found + 1);
    }
  }

  // After a ']' at `at`. A link whose destination follows for certain makes what its text holds
  // plain; any other bracket pair is plain text and leaves its delimiters as they are.
  std::size_t close_bracket(std::size_t at) {
    if (brackets_.empty()) return at + 1;
    const Bracket b = brackets_.back();
    brackets_.pop_back();
    if (at + 1 >= text_.size() || text_[at + 1] != '(') return at + 1;
    std::size_t close = at + 2;
    int depth = 0;
    for (; close < text_.size(); ++close) {
      const char c = text_[close];
      if (c == '\\') {
        ++close;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth == 0) break;
        --depth;
      }
    }
    if (close >= text_.size()) return std::string_view::npos;  // a later ')' may make a link
    if (!b.active || !plain_destination(text_.substr(at + 2, close - at - 2))) return at + 1;
    stack_.resize(b.bottom);
    if (!b.image)
      for (auto& outer : brackets_)
        if (!outer.image) outer.active = false;
    return close + 1;
  }

  std::string_view text_;
  std::vector<Delimiter> stack_;  // possible openers not yet matched
  std::vector<Bracket> brackets_;
};

}  // namespace inline_cuts

std::size_t paragraph_cut(std::string_view text, std::size_t min_length) {
  return inline_cuts::Scanner(text).first_cut(min_length);
}

}  // namespace tarno::reactive::detail::md
