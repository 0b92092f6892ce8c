/*
 * Checks that output is valid UTF-8: malformed strings are refused both as text and as a value,
 * and well-formed ones pass through unchanged.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "json/format.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"

namespace json = tarno::json;

namespace {

TEST(Write, RefusesTextThatIsNotUtf8) {
  const std::pair<const char*, const char*> refused[] = {
      {"\xED\xA0\x80", "high surrogate U+D800"},
      {"\xED\xBF\xBF", "low surrogate U+DFFF"},
      {"\xC0\x80", "overlong NUL"},
      {"\xC1\xBF", "overlong two-byte"},
      {"\xE0\x80\xAF", "overlong three-byte"},
      {"\xE0\x9F\xBF", "overlong U+07FF"},
      {"\xF0\x8F\xBF\xBF", "overlong U+FFFF"},
      {"\xF4\x90\x80\x80", "U+110000"},
      {"\xF5\x80\x80\x80", "lead byte past U+10FFFF"},
      {"\xE2\x82", "cut short"},
      {"\x80", "lone continuation"},
  };
  for (const auto& [bytes, what] : refused) {
    // The leading `a` puts the bad bytes after a valid character, so checking just the start of
    // the string is not enough.
    const std::string text = std::string("a") + bytes;
    EXPECT_EQ(json::to_text(text).error().message, "text is not valid UTF-8") << what;
    EXPECT_EQ(json::to_value(text).error().message, "text is not valid UTF-8") << what;
    // Map keys become member names and need the same check as values.
    const std::map<std::string, int> keyed{{text, 1}};
    EXPECT_FALSE(json::to_text(keyed)) << what;
    EXPECT_FALSE(json::to_value(keyed)) << what;
  }
  // These are the edges of the valid ranges: U+007F, U+0080, U+0800, U+D7FF and U+E000 on either
  // side of the surrogates, U+FFFF, U+10000 and U+10FFFF.
  const char* accepted[] = {"\x7F", "\xC2\x80", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                            "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
  for (const char* bytes : accepted) {
    EXPECT_EQ(json::to_text(std::string(bytes)).value(), "\"" + std::string(bytes) + "\"");
  }
}

}  // namespace
