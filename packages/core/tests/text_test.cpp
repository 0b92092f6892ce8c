/*
 * Checks two text helpers against tables of inputs: one strips Unicode white space from both ends,
 * the other accepts or refuses a named field by content and byte length. They share one notion of
 * white space, so a value that would trim to nothing counts as empty, while invisible characters
 * outside that set count as content.
 */
#include "core/domain/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace tarno::core {
namespace {

// Every White_Space character, as one string.
constexpr std::string_view kAllWhiteSpace =
    "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
    "\u200A\u2028\u2029\u202F\u205F\u3000";

// The lookalikes catch matching on partial UTF-8 sequences: U+00A9 is C2 A9 beside U+00A0's C2 A0,
// and U+3001 is E3 80 81 beside U+3000's E3 80 80.
TEST(TrimUnicodeWhiteSpace, Cases) {
  struct Case {
    std::string_view input;
    std::string_view trimmed;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {" \t a  b \n", "a  b"},
      {"\v\f\r", ""},
      {kAllWhiteSpace, ""},
      {"\u0085x\u00A0", "x"},
      {"\u2003x\u3000\u205F", "x"},
      // Not White_Space, though invisible.
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {"\uFEFFx", "\uFEFFx"},
      // Share lead bytes with White_Space characters.
      {"\u00A9x\u2010", "\u00A9x\u2010"},
      {"\u3001", "\u3001"},
  };
  for (const auto& [input, trimmed] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(trim_unicode_white_space(input), trimmed);
  }
}

// Length is measured on the untrimmed value: "  abc  " is 7 bytes, so a limit of 5 refuses it
// although only 3 would remain after trimming.
TEST(ValidateText, Cases) {
  struct Case {
    std::string_view value;
    std::size_t max_bytes;
    std::optional<DomainError> error;
  };
  const DomainError empty = DomainError::empty_field("name");
  const auto too_long = [](std::size_t max) { return DomainError::field_too_long("name", max); };
  const std::vector<Case> cases = {
      {"", 8, empty},
      {" \t\n", 8, empty},
      {"        ", 2, empty},  // emptiness is tested before length
      {kAllWhiteSpace, 1000, empty},
      {"\u00A0\u00A0", 8, empty},
      {"\u3000", 8, empty},
      {"\u200B\u200B", 8, std::nullopt},
      {"\uFEFF", 8, std::nullopt},
      {"12345678", 8, std::nullopt},
      {"123456789", 8, too_long(8)},
      {"  abc  ", 5, too_long(5)},  // surrounding white space counts
      {"  abc  ", 7, std::nullopt},
      {"\u00E9", 1, too_long(1)},  // two UTF-8 bytes
      {"\u00E9", 2, std::nullopt},
  };
  for (const auto& [value, max_bytes, error] : cases) {
    SCOPED_TRACE(testing::Message() << '"' << value << "\" max " << max_bytes);
    const auto result = validate_text("name", value, max_bytes);
    if (error) {
      // ASSERT leaves the test here, so error() is not read from a successful result.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *error);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

}  // namespace
}  // namespace tarno::core
