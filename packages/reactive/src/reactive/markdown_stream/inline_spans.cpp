#include "reactive/markdown_stream/inline_spans.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "reactive/markdown_stream/flanking.hpp"

namespace tarno::reactive::detail::md {
namespace inline_cuts {

bool blank(char c) {
  return c == ' ' || c == '\n';
}

struct Delimiter {
  char c;
  std::size_t length;     // the whole run, for the rule of three
  std::size_t remaining;  // not yet used by a match
  bool can_open;
  bool can_close;
  std::size_t id = 0;  // never reused within a scan
};

// Where a closer's search for an opener stops once a closer of the same character and run length
// (modulo 3) found none: at the delimiter that stood before that one, as the renderer's version
// keeps it. None while no such closer failed, or once that delimiter is gone (the renderer then
// compares with what is no longer there, and looks all the way down).
struct Floors {
  std::optional<std::size_t> at[3][3];  // [character][length % 3]: a delimiter's id

  std::optional<std::size_t>& of(char c, std::size_t length) {
    return at[c == '*' ? 0 : c == '_' ? 1 : 2][length % 3];
  }
};

struct Bracket {
  std::size_t bottom;  // delimiters below this belong outside it
  bool image;
  Floors floors;       // as they were at the bracket: a link's text is resolved on its own
  bool active = true;  // a link formed inside a link's text makes it plain text
  // A closer inside found no opener inside, but one outside: if the bracket turns out to be
  // plain text, the renderer matches the two, which this scan has not done.
  bool reaches_out = false;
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

// Space as the renderer reads it between a link's parts.
bool link_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What ends a destination not in angle brackets: a form feed or vertical tab does not (the
// renderer keeps them in the URL, percent-encoded).
bool ends_destination(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What follows a link text's ']' as far as the text goes: an inline link's "(destination
// "title")" for certain, certainly none, or not known yet (the text ends inside it).
enum class Tail : std::uint8_t { link, none, open };
struct LinkTail {
  Tail tail;
  std::size_t end = 0;  // a link: after its ')'
};

// The part in parentheses after a link text, read from its '(' at `at` as the renderer reads it:
// spaces, a destination ("<…>", or up to a space or the ')' that closes it, at most 32
// parentheses open), and only after a space an optional title in double or single quotes or
// parentheses, spaces, then ')'.
LinkTail link_tail(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  const auto spaces = [&](std::size_t i) {
    while (i < n && link_space(text[i])) ++i;
    return i;
  };
  const auto escaped = [&](std::size_t i) {
    return text[i] == '\\' && i + 1 < n &&
           ascii_punctuation(static_cast<unsigned char>(text[i + 1]));
  };
  std::size_t i = spaces(at + 1);
  if (i == n) return {Tail::open};
  std::size_t url_end = i;
  if (text[i] == '<') {
    for (++i;; ++i) {
      if (i >= n) return {Tail::open};
      if (text[i] == '>') break;
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '\n' || text[i] == '<') {
        return {Tail::none};
      }
    }
    url_end = i + 1;
  } else {
    int depth = 0;
    for (; i < n; ++i) {
      if (escaped(i)) {
        ++i;
      } else if (text[i] == '(') {
        if (++depth > 32) return {Tail::none};
      } else if (text[i] == ')') {
        if (depth == 0) break;
        --depth;
      } else if (ends_destination(text[i])) {
        break;
      }
    }
    // A space ends it, even with parentheses open (the renderer's version takes "/b(" then).
    if (i >= n) return {Tail::open};
    url_end = i;
  }
  std::size_t k = spaces(url_end);
  if (k == n) return {Tail::open};
  if (k > url_end && (text[k] == '"' || text[k] == '\'' || text[k] == '(')) {
    const char close = text[k] == '(' ? ')' : text[k];
    for (++k;; ++k) {
      if (k >= n) return {Tail::open};
      if (escaped(k)) {
        ++k;
        continue;
      }
      if (text[k] == '\\' && k + 1 == n) return {Tail::open};
      if (text[k] == close) break;
      if (close == ')' && text[k] == '(') return {Tail::none};
    }
    k = spaces(k + 1);
    if (k == n) return {Tail::open};
  }
  if (text[k] != ')') return {Tail::none};
  return {Tail::link, k + 1};
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t first_cut(std::size_t min_length) {
    const std::size_t n = text_.size();
    std::size_t i = 0;
    while (i < n) {
      // After a word (a tab before the cut would be trimmed off the run's end).
      if (i >= min_length && i > 0 && blank(text_[i]) &&
          std::string_view(" \t\n\r\f\v").find(text_[i - 1]) == std::string_view::npos && cut_at(i))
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
            brackets_.push_back({stack_.size(), true, floors_});
            i += 2;
          } else {
            ++i;
          }
          break;
        case '[':
          brackets_.push_back({stack_.size(), false, floors_});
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

  // Whether [from, to) holds a backtick, a square bracket or a delimiter run that could open or
  // close (if the renderer does not take it for a tag after all, those count).
  bool markup_inside(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      const char c = text_[i];
      if (c == '`' || c == '[' || c == ']') return true;
      if (c == '*' || c == '_' || c == '~') {
        std::size_t end = i;
        while (end < to && text_[end] == c) ++end;
        const Flanks f = flanks(i, end);
        if (f.can_open || f.can_close) return true;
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
    const bool emphasis = text_[from] != '~';
    const Class before = class_before(text_, from, emphasis);
    const Class after = class_after(text_, to, emphasis);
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
    Delimiter d{c, length, length, f.can_open, f.can_close, next_id_++};
    if (d.can_close) close(d);
    if (d.remaining > 0 && d.can_open) stack_.push_back(d);
    return end;
  }

  // The nearest opener for `closer` below index `top` and down to `bottom`, as the renderer
  // looks for one; npos when there is none.
  std::size_t opener_for(const Delimiter& closer, std::size_t top, std::size_t bottom) {
    const auto floor = floors_.of(closer.c, closer.length);
    for (std::size_t k = top; k > bottom; --k) {
      const Delimiter& o = stack_[k - 1];
      if (floor && o.id == *floor) break;
      if (o.c != closer.c || !o.can_open) continue;
      const bool three_ok = !(closer.can_open || o.can_close) || closer.length % 3 == 0 ||
                            (o.length + closer.length) % 3 != 0;
      if (three_ok) return k - 1;
    }
    return std::string_view::npos;
  }

  // Matches a closer with the openers before it, as emphasis is resolved: the nearest opener of
  // its character that the rule of three allows, inside the innermost open bracket.
  void close(Delimiter& closer) {
    const std::size_t bottom = brackets_.empty() ? 0 : brackets_.back().bottom;
    while (closer.remaining > 0) {
      const std::size_t found = opener_for(closer, stack_.size(), bottom);
      if (found == std::string_view::npos) {
        if (!brackets_.empty() && opener_for(closer, bottom, 0) != std::string_view::npos)
          for (auto& b : brackets_) b.reaches_out = true;
        if (!stack_.empty()) floors_.of(closer.c, closer.length) = stack_.back().id;
        return;
      }
      Delimiter& opener = stack_[found];
      if (closer.c == '~') {
        // Strikethrough pairs runs of the same length only: another one leaves both as they are.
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

  // After a ']' at `at`. An inline link makes what its text holds plain; any other bracket pair
  // is plain text and leaves its delimiters as they are (a link by a reference defined elsewhere
  // is left to the final render). npos while the text ends inside the link's parentheses.
  std::size_t close_bracket(std::size_t at) {
    if (brackets_.empty()) return at + 1;
    const Bracket b = brackets_.back();
    brackets_.pop_back();
    if (at + 1 >= text_.size()) return std::string_view::npos;  // a '(' may follow
    const LinkTail tail = text_[at + 1] == '(' ? link_tail(text_, at + 1) : LinkTail{Tail::none};
    if (tail.tail == Tail::open) return std::string_view::npos;
    if (tail.tail == Tail::none || !b.active) {
      // Plain text: what its closers reach outside it is not known here, so no cut is made.
      if (b.reaches_out) return std::string_view::npos;
      return at + 1;
    }
    stack_.resize(b.bottom);
    floors_ = b.floors;
    if (!b.image)
      for (auto& outer : brackets_)
        if (!outer.image) outer.active = false;
    return tail.end;
  }

  std::string_view text_;
  std::vector<Delimiter> stack_;  // possible openers not yet matched
  std::vector<Bracket> brackets_;
  Floors floors_;
  std::size_t next_id_ = 0;
};

}  // namespace inline_cuts

std::size_t paragraph_cut(std::string_view text, std::size_t min_length) {
  return inline_cuts::Scanner(text).first_cut(min_length);
}

}  // namespace tarno::reactive::detail::md
