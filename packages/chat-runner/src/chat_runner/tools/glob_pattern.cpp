/*
 * Compiles a glob into a flat list of tokens and matches whole paths against it. `compile` and
 * `matches` both decode UTF-8 first, so `?` and classes take one code point, not one byte. ASCII
 * letters match in either case, and only a literal "/" or `**` can consume a slash. There is no
 * escape character: a backslash is an ordinary literal. Matching fills a table from the last token
 * to the first instead of backtracking, so its cost stays within tokens times path length.
 */
#include "chat_runner/tools/glob_pattern.hpp"

#include <algorithm>
#include <optional>

namespace tarno::chat_runner::tools {
namespace {

using Kind = GlobPattern::Token::Kind;

constexpr std::string_view kWildcards = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view kRecursive = "recursive wildcards must form a single path component";
constexpr std::string_view kRange = "invalid range pattern";

// `position` counts code points from 0, not bytes.
std::string syntax_error(std::size_t position, std::string_view message) {
  return "Pattern syntax error near position " + std::to_string(position) + ": " +
         std::string(message);
}

// Strict decoding; none for text that is not UTF-8.
std::optional<std::u32string> decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length;
    char32_t value;
    // Bounds for the second byte only; some lead bytes narrow them below.
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only encode ASCII in an overlong form.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
      // Below 0xA0 the value would fit in two bytes; after 0xED, above 0x9F, it would be a
      // surrogate.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
      // The same for four bytes: 0x90 shuts out overlong forms, 0x8F keeps the value at or below
      // U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return std::nullopt;
    }
    if (i + length > n) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char c = s[i + k];
      if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return std::nullopt;
      // Each further byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
      value = (value << 6) | (c & 0x3F);
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

bool is_ascii(char32_t c) {
  return c < 0x80;
}
char32_t ascii_lower(char32_t c) {
  return c >= U'A' && c <= U'Z' ? c + 32 : c;
}
bool is_ascii_letter(char32_t c) {
  const char32_t lower = ascii_lower(c);
  return lower >= U'a' && lower <= U'z';
}

bool same_char(char32_t a, char32_t b) {
  // Case is folded for ASCII only, so "É" and "é" stay different.
  if (is_ascii(a) && is_ascii(b)) return ascii_lower(a) == ascii_lower(b);
  return a == b;
}

bool in_class(const std::vector<GlobPattern::Range>& ranges, char32_t c) {
  for (const auto& range : ranges) {
    if (range.first == range.last) {
      if (same_char(c, range.first)) return true;
      continue;
    }
    // A range of letters takes either case; any other range compares code points.
    if (is_ascii(c) && is_ascii_letter(range.first) && is_ascii_letter(range.last)) {
      const char32_t lower = ascii_lower(c);
      if (lower >= ascii_lower(range.first) && lower <= ascii_lower(range.last)) return true;
    }
    // Also reached by letter ranges, which matters for mixed case: "Z-a" is empty once lowered,
    // but by code point it still takes "Z", "a" and the signs between them.
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

std::vector<GlobPattern::Range> parse_class(std::u32string_view s) {
  std::vector<GlobPattern::Range> ranges;
  for (std::size_t i = 0; i < s.size();) {
    // A "-" makes a range only with a character on both sides. "a-c-e" gives the range a to c,
    // then "-" and "e" alone; "a-" gives two single characters.
    if (i + 3 <= s.size() && s[i + 1] == U'-') {
      ranges.push_back({s[i], s[i + 2]});
      i += 3;
    } else {
      ranges.push_back({s[i], s[i]});
      ++i;
    }
  }
  return ranges;
}

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
  if (pattern.size() > kMaxGlobPatternBytes)
    return std::unexpected("pattern exceeds the " + std::to_string(kMaxGlobPatternBytes) +
                           "-byte cap");
  const auto decoded = decode(pattern);
  if (!decoded) return std::unexpected(syntax_error(0, "pattern is not UTF-8"));
  const std::u32string& chars = *decoded;
  GlobPattern out;
  auto& tokens = out.tokens_;
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (c == U'?') {
      tokens.push_back({Kind::AnyChar, 0, {}});
      ++i;
    } else if (c == U'*') {
      const std::size_t start = i;
      while (i < chars.size() && chars[i] == U'*') ++i;
      const std::size_t count = i - start;
      // The position is that of the third star: "a***" reports 3.
      if (count > 2) return std::unexpected(syntax_error(start + 2, kWildcards));
      if (count == 1) {
        tokens.push_back({Kind::AnySequence, 0, {}});
        continue;
      }
      // "**" is a whole component: at the start or after "/", and at the end or before "/"
      // (which it takes along, so "a/**/b" matches "a/b").
      if (!(start == 0 || chars[start - 1] == U'/'))
        return std::unexpected(syntax_error(start == 0 ? 0 : start - 1, kRecursive));
      if (i < chars.size()) {
        if (chars[i] != U'/') return std::unexpected(syntax_error(i, kRecursive));
        ++i;
      }
      if (tokens.empty() || tokens.back().kind != Kind::AnyRecursive)
        tokens.push_back({Kind::AnyRecursive, 0, {}});
    } else if (c == U'[') {
      // The class's first character may be "]"; the search for the closing one starts after it.
      if (i + 4 <= chars.size() && chars[i + 1] == U'!') {
        // Starts past the first class character, so "[!]]" is the class of everything but "]".
        const auto end = std::u32string_view(chars).find(U']', i + 3);
        if (end != std::u32string_view::npos) {
          tokens.push_back({Kind::Except, 0,
                            parse_class(std::u32string_view(chars).substr(i + 2, end - i - 2))});
          i = end + 1;
          continue;
        }
      } else if (i + 3 <= chars.size() && chars[i + 1] != U'!') {
        const auto end = std::u32string_view(chars).find(U']', i + 2);
        if (end != std::u32string_view::npos) {
          tokens.push_back({Kind::Within, 0,
                            parse_class(std::u32string_view(chars).substr(i + 1, end - i - 1))});
          i = end + 1;
          continue;
        }
      }
      // Covers a class that is never closed and one with nothing in it, such as "[]" or "[!]".
      return std::unexpected(syntax_error(i, kRange));
    } else {
      tokens.push_back({Kind::Char, c, {}});
      ++i;
    }
  }
  return out;
}

bool GlobPattern::matches(std::string_view path) const {
  const auto decoded = decode(path);
  // A path that is not UTF-8 matches no pattern, not even `**`.
  if (!decoded) return false;
  const std::u32string& s = *decoded;
  const std::size_t n = s.size();
  // next[p]: the tokens after the current one match s[p..]; filled from the last token back.
  std::vector<char> next(n + 1, 0), current(n + 1, 0);
  // With no tokens left only the end of the path matches, so an empty pattern matches only an
  // empty path.
  next[n] = 1;
  for (std::size_t t = tokens_.size(); t-- > 0;) {
    const Token& token = tokens_[t];
    // After the swap `current` holds stale values; the single-character branch does not write slot
    // n, so it is cleared here.
    current[n] = 0;
    switch (token.kind) {
      case Kind::AnySequence:
        current[n] = next[n];
        // Runs from the end because each slot reads the one after it. For "*.c" on "a.c", slot 1
        // is set by ".c", and slot 0 follows since "a" is not a slash.
        for (std::size_t p = n; p-- > 0;) current[p] = next[p] || (s[p] != U'/' && current[p + 1]);
        break;
      case Kind::AnyRecursive: {
        // Nothing, the whole rest, or up to any "/" with the rest starting after it.
        bool after_slash = false;
        current[n] = next[n];
        for (std::size_t p = n; p-- > 0;) {
          after_slash = after_slash || (s[p] == U'/' && next[p + 1]);
          current[p] = next[p] || next[n] || after_slash;
        }
        break;
      }
      default:
        // These tokens take exactly one character, so a match at p needs the rest to match at p +
        // 1. A class does not match "/", even if it names it or, being negated, leaves it out.
        for (std::size_t p = 0; p < n; ++p) {
          const char32_t c = s[p];
          bool ok;
          switch (token.kind) {
            case Kind::Char:
              ok = same_char(c, token.c);
              break;
            case Kind::AnyChar:
              ok = c != U'/';
              break;
            case Kind::Within:
              ok = c != U'/' && in_class(token.ranges, c);
              break;
            default:
              ok = c != U'/' && !in_class(token.ranges, c);
              break;
          }
          current[p] = ok && next[p + 1];
        }
        break;
    }
    std::swap(current, next);
    // No position can match the rest of the pattern: the tokens before cannot change that.
    if (std::ranges::none_of(next, [](char reachable) { return reachable != 0; })) return false;
  }
  return next[0] != 0;
}

}  // namespace tarno::chat_runner::tools
