#pragma once

// The glob patterns of the file search: "?" one character, "*" any run of characters, "[abc]",
// "[a-z]" and "[!abc]" one character of (or not of) a class, and "**" as a whole path component
// for any number of folders. Letters compare without regard to ASCII case; "*", "?" and classes
// never match a "/", only "**" crosses folders; a leading "." needs no literal dot. There is no
// escape character: "[*]" matches a star. A "]" right after "[" or "[!" belongs to the class.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::chat_runner::tools {

// Matching costs the pattern's length on every entry a search visits, so a pattern is bounded.
inline constexpr std::size_t kMaxGlobPatternBytes = 4096;

class GlobPattern {
 public:
  // Fails with "Pattern syntax error near position {}: {}" (the position counts characters):
  // "wildcards are either regular `*` or recursive `**`" for three stars or more, "recursive
  // wildcards must form a single path component" for "**" next to anything but "/" or an end,
  // "invalid range pattern" for a "[" without its "]". A pattern longer than 4096 bytes fails
  // with "pattern exceeds the 4096-byte cap" before it is read.
  static std::expected<GlobPattern, std::string> compile(std::string_view pattern);

  // Whether the whole of `path` ("/" between components) matches. Text that is not UTF-8
  // never matches.
  bool matches(std::string_view path) const;

  struct Range {
    char32_t first;
    char32_t last;  // equal to first for a single character
  };
  struct Token {
    enum class Kind : std::uint8_t { Char, AnyChar, AnySequence, AnyRecursive, Within, Except };
    Kind kind;
    char32_t c = 0;
    std::vector<Range> ranges;
  };

 private:
  std::vector<Token> tokens_;
};

}  // namespace tarno::chat_runner::tools
