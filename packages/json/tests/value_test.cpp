/*
 * Tests the generic json::Value: when two values are equal, what parsing does with repeated keys
 * and deep nesting, and which message each syntax error gives. Most values come from text through
 * value_of; those that need a certain integer kind are built straight from nlohmann::json, because
 * parsing picks the kind itself.
 */
#include <gtest/gtest.h>

#include <limits>

#include "json/read.hpp"
#include "json/value_tree.hpp"

namespace json = tarno::json;

namespace {

// For texts that are known to parse; error cases call json::parse directly.
json::Value value_of(std::string_view text) {
  return json::parse(text).value();
}

TEST(Value, NumberKindsStayApart) {
  // An integer and a floating point number differ even when they are numerically the same.
  EXPECT_NE(value_of("1"), value_of("1.0"));
  // Parsing `1` gives an unsigned integer and the built value is signed, yet they are equal.
  EXPECT_EQ(value_of("1"), json::Value(nlohmann::json(std::int64_t{1})));
  EXPECT_EQ(value_of("[1,{\"a\":2.5}]"), value_of("[1, {\"a\": 2.5}]"));
  EXPECT_NE(value_of("[1,2]"), value_of("[2,1]"));
  // Member order does not count in objects, whereas element order does in arrays, as the line
  // above shows.
  EXPECT_EQ(value_of("{\"a\":1,\"b\":2}"), value_of("{\"b\":2,\"a\":1}"));
  EXPECT_TRUE(value_of("1e2").tree().is_number_float());
  // This is 2^64, one past the widest unsigned integer, so it falls back to floating point.
  EXPECT_TRUE(value_of("18446744073709551616").tree().is_number_float());
  EXPECT_TRUE(value_of("-9223372036854775808").tree().is_number_integer());
}

TEST(Value, IntegersCompareByValueAcrossSignedAndUnsignedKinds) {
  const auto signed_value = [](std::int64_t v) { return json::Value(nlohmann::json(v)); };
  const auto unsigned_value = [](std::uint64_t v) { return json::Value(nlohmann::json(v)); };
  EXPECT_EQ(signed_value(5), unsigned_value(5));
  EXPECT_EQ(unsigned_value(5), signed_value(5));
  EXPECT_EQ(signed_value(0), value_of("0"));
  // The same bits, different numbers.
  EXPECT_NE(signed_value(-1), unsigned_value(18446744073709551615u));
  EXPECT_NE(unsigned_value(18446744073709551615u), signed_value(-1));
  // Both are the bit pattern with just the top bit set: -2^63 when signed, 2^63 when unsigned.
  // Comparing after a plain cast would wrongly make them equal.
  EXPECT_NE(signed_value(std::numeric_limits<std::int64_t>::min()),
            unsigned_value(9223372036854775808u));
  // The same rule has to hold for numbers inside arrays.
  EXPECT_NE(value_of("[-1]"), value_of("[18446744073709551615]"));
  EXPECT_NE(signed_value(-1), json::Value(nlohmann::json(-1.0)));
}

// This applies to generic values; a record field given twice is an error instead.
TEST(Value, RepeatedKeyKeepsTheLast) {
  EXPECT_EQ(value_of(R"({"a":1,"a":2})"), value_of(R"({"a":2})"));
}

TEST(Value, DepthLimit) {
  // 127 nested arrays are the most that parse. With 128, the error is in column 128, at the
  // bracket that goes one too deep.
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(json::parse(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(json::parse(deep).error().text(), "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails the same way instead of exhausting the stack.
  const std::string huge(1'000'000, '[');
  EXPECT_EQ(json::parse(huge).error().message, "recursion limit exceeded");
}

TEST(Value, SyntaxErrors) {
  // Where the input ends decides the wording: after `[1` a list is open, but after `[1,` a value
  // is due. In `01` the number is complete after the zero, so the `1` in column 2 is trailing. In
  // `{"a" 1}` the column is that of the `1`, found where the colon should be, not that of the
  // space.
  const std::pair<const char*, const char*> cases[] = {
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a value at line 1 column 1"},
      {"01", "trailing characters at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"tru", "expected value at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
  };
  for (const auto& [text, expected] : cases) {
    auto v = json::parse(text);
    // Needed before error() is read, since a text that parses has no error to show.
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().text(), expected) << text;
  }
}

}  // namespace
