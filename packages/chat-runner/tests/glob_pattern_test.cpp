/*
 * Pins down the glob dialect by compiling patterns and matching them against path text, without
 * touching a file system. One table lists matches and misses, a second test covers text that is
 * not valid UTF-8, and a third fixes the exact error for malformed patterns. A pattern has to
 * compile before it can match, so syntax errors appear at compile time.
 */
#include "chat_runner/tools/glob_pattern.hpp"

#include <gtest/gtest.h>

namespace tarno::chat_runner::tools {
namespace {

struct MatchCase {
  const char* pattern;
  const char* path;
  bool matches;
};

TEST(GlobPattern, MatchesAsTheTableSays) {
  const MatchCase cases[] = {
      // A single star stays in its folder; a double-star part crosses folders.
      {"*.rs", "main.rs", true},
      {"*.rs", "src/main.rs", false},
      {"**/*.rs", "src/main.rs", true},
      {"**/*.rs", "main.rs", true},
      {"**/*.rs", "a/b/c/main.rs", true},
      {"src/**/*.rs", "src/main.rs", true},
      {"src/**/*.rs", "src/a/b/main.rs", true},
      {"src/**/*.rs", "lib/a/main.rs", false},
      {"src/**", "src/a/b", true},
      {"src/**", "src", false},
      {"**", "anything/at/all", true},
      {"a/**/**/b", "a/b", true},
      {"a/**/**/b", "a/x/y/b", true},
      {"**/.a", ".a", true},
      {"**/.a", "x/.a", true},
      {"**/.a", "x.a", false},
      // Question marks and classes take one character, never a "/".
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"a?b", "a/b", false},
      {"a*b", "a/b", false},
      {"[abc].txt", "b.txt", true},
      {"[abc].txt", "d.txt", false},
      {"[!abc].txt", "d.txt", true},
      {"[!abc].txt", "a.txt", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"a[/]b", "a/b", false},
      {"a[!x]b", "a/b", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"[a-]", "-", true},
      // ASCII letters compare without regard to case, ranges of letters too.
      {"*.RS", "main.rs", true},
      {"MAIN.rs", "main.RS", true},
      {"[A-C]x", "bx", true},
      {"[a-c]x", "BX", true},
      {"É*", "é.txt", false},
      {"é*", "é.txt", true},
      // A leading dot needs no literal dot.
      {"*", ".hidden", true},
      {"?hidden", ".hidden", true},
      {"*/x", ".git/x", true},
      // Characters, not bytes.
      {"?.txt", "é.txt", true},
      {"", "", true},
      {"a", "", false},
      {"*", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.path);
    const auto pattern = GlobPattern::compile(c.pattern);
    // A pattern that fails to compile ends the test here, since there is nothing to call matches
    // on.
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->matches(c.path), c.matches);
  }
}

TEST(GlobPattern, TextThatIsNotUtf8NeverMatches) {
  const auto pattern = GlobPattern::compile("*");
  ASSERT_TRUE(pattern);
  // The byte 0xFF cannot occur in UTF-8, and one such byte makes the whole text fail, even against
  // a lone star.
  EXPECT_FALSE(pattern->matches("bad\xff name"));
  EXPECT_FALSE(pattern->matches("\xC0\xAF"));  // overlong "/"
  // The same pattern takes valid text, so the refusals above come from the encoding.
  EXPECT_TRUE(pattern->matches("good"));
}

TEST(GlobPattern, RefusesMalformedPatternsWithThePosition) {
  const std::pair<const char*, const char*> cases[] = {
      {"***",
       "Pattern syntax error near position 2: wildcards are either regular `*` or "
       "recursive `**`"},
      {"a/***/b",
       "Pattern syntax error near position 4: wildcards are either regular `*` or "
       "recursive `**`"},
      {"a**/b",
       "Pattern syntax error near position 0: recursive wildcards must form a single "
       "path component"},
      {"a/**b",
       "Pattern syntax error near position 4: recursive wildcards must form a single "
       "path component"},
      {"[abc", "Pattern syntax error near position 0: invalid range pattern"},
      {"x[]", "Pattern syntax error near position 1: invalid range pattern"},
      {"[!a", "Pattern syntax error near position 0: invalid range pattern"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto pattern = GlobPattern::compile(text);
    ASSERT_FALSE(pattern);
    EXPECT_EQ(pattern.error(), message);
  }
}

}  // namespace
}  // namespace tarno::chat_runner::tools
