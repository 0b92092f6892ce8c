/*
 * Pins down how JSON text is read: where reading stops, how strings and numbers are decoded, and
 * how deep values may nest. Texts go either through json::parse into a generic value or through
 * json::from_text into the sample records, and failures are compared by their full message,
 * position included. Columns count from 1, and for a bad token they usually name its last
 * character. The depth tests rely on the outer object counting as one level.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/read.hpp"
#include "json/value_tree.hpp"
#include "sample_records.hpp"

namespace json = tarno::json;
using namespace std::string_literals;

namespace {

// Folds both outcomes into one string, so that a success where an error was expected shows up as
// "ok" in the failure output.
std::string parse_error(std::string_view text) {
  auto v = json::parse(text);
  return v ? std::string("ok") : v.error().text();
}

TEST(Reader, TheWholeTextIsRead) {
  // The lexer underneath stops at a NUL byte as if the input ended there.
  EXPECT_EQ(parse_error("{\"a\":1}\0{\"b\":2}"s), "trailing characters at line 1 column 8");
  // The seven characters of the object and the space are accepted; the NUL in column 9 is
  // reported. The `s` suffix matters, since a plain literal would end at the NUL.
  EXPECT_EQ(parse_error("{\"a\":1} \0"s), "trailing characters at line 1 column 9");
  EXPECT_EQ(parse_error("1\0"s), "trailing characters at line 1 column 2");
  EXPECT_EQ(parse_error("[1,\0 2]"s), "EOF while parsing a value at line 1 column 4");
  EXPECT_EQ(parse_error("\"a\0\""s),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3");
  EXPECT_EQ(parse_error("{\"a\":1} \n\t\r"), "ok");
}

TEST(Reader, ByteOrderMarkIsNotSkipped) {
  // The first of the mark's three bytes is already an unexpected character, hence column 1 even
  // with a valid `{}` behind it.
  EXPECT_EQ(parse_error("\xEF\xBB\xBF{}"), "expected value at line 1 column 1");
  EXPECT_EQ(parse_error("\xEF\xBB\xBF"), "expected value at line 1 column 1");
}

TEST(Reader, NumbersBeyondDoubleAreOutOfRange) {
  // The column is that of the number's last digit: 5 for `1e400`, and 7 once a bracket and a sign
  // stand before it.
  EXPECT_EQ(parse_error("1e400"), "number out of range at line 1 column 5");
  EXPECT_EQ(parse_error("[-1e400]"), "number out of range at line 1 column 7");
  EXPECT_EQ(parse_error(std::string(1'000'000, '7')),
            "number out of range at line 1 column 1000000");
  // Still a number: an integer too wide for 64 bits, and a tiny value that rounds to zero.
  EXPECT_TRUE(json::parse("18446744073709551616").value().tree().is_number_float());
  EXPECT_EQ(json::parse("1e-400").value().tree().get<double>(), 0.0);
}

TEST(Reader, AppendingAByteToAReadableTextFails) {
  const char* texts[] = {"0", "-0", "12", "1.5", "true", "null", "\"x\"", "[1,{\"a\":[]}]", "{}"};
  for (const char* text : texts) {
    ASSERT_TRUE(json::parse(text)) << text;
    // The bytes are NUL, `x`, `}`, `]`, a comma, a quote and `{`. None can extend a finished text,
    // not even a number. Digits and whitespace are left out because they could give another
    // readable text, as `12` plus `0` would.
    for (char c : "\0x}],\"{"s) {
      const std::string longer = text + std::string(1, c);
      EXPECT_FALSE(json::parse(longer)) << text << " + " << int(c);
    }
  }
}

TEST(Reader, StringsAreDecoded) {
  const auto v = json::parse(R"(["a\"b\\c\/\b\f\n\r\t", "\u00e9\u20ac\ud83d\ude00", "plain"])");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->tree()[0], "a\"b\\c/\b\f\n\r\t");
  EXPECT_EQ(v->tree()[1], "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(v->tree()[2], "plain");
}

TEST(Reader, NumbersKeepTheirKind) {
  const auto v = json::parse("[0,-0,18446744073709551615,-9223372036854775808,2.5,-1e-3]");
  ASSERT_TRUE(v);
  const auto& t = v->tree();
  EXPECT_TRUE(t[0].is_number_unsigned());
  // `-0` is kept as an unsigned integer, so its sign is lost.
  EXPECT_TRUE(t[1].is_number_unsigned());
  EXPECT_EQ(t[2].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ(t[3].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(t[4].get<double>(), 2.5);
  EXPECT_EQ(t[5].get<double>(), -1e-3);
}

// Wraps `inner` in `depth` arrays: nested(2) gives `[[1]]`.
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(Reader, SkippedValuesNestAtAnyDepthWhenOnlyReadsAreLimited) {
  const auto text =
      R"({"id":"a","deep":)" + nested(100'000) + R"(,"extra":{"x":)" + nested(120) + "}}";
  // The first bracket of `deep` is in column 18 and is level 2, after the outer object. The 127th
  // bracket is therefore level 128, in column 18 + 126 = 144.
  auto limited = json::from_text<sample::Sample>(text);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().text(), "recursion limit exceeded at line 1 column 144");
  // Sample has no field `deep`, so its 100,000 levels are skipped without counting. `extra` is
  // stored and does count, but reaches just 122 levels: the outer object, its own object and 120
  // arrays.
  auto skipped = json::from_text<sample::Sample>(text, json::DepthLimit::read_values);
  ASSERT_TRUE(skipped) << skipped.error().text();
  EXPECT_EQ(skipped->extra.dump(), R"({"x":)" + nested(120) + "}");
}

TEST(Reader, ReadValuesStillStopAtTheLimit) {
  // 127 levels in all pass; the 128th opening bracket fails where it stands.
  const auto ok = R"({"id":"a","extra":)" + nested(126) + "}";
  EXPECT_TRUE(json::from_text<sample::Sample>(ok, json::DepthLimit::read_values));
  const auto deep = R"({"id":"a","extra":)" + nested(127) + "}";
  auto result = json::from_text<sample::Sample>(deep, json::DepthLimit::read_values);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "recursion limit exceeded at line 1 column 145");
  // `maybe` holds a generic value and is limited like `extra`. Its first bracket is in column 29,
  // so the 127th is in column 155.
  const auto optional = R"({"id":"a","extra":1,"maybe":)" + nested(200) + "}";
  result = json::from_text<sample::Sample>(optional, json::DepthLimit::read_values);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "recursion limit exceeded at line 1 column 155");
}

TEST(Reader, AValueReadAgainFromAMarkMatchesTheFirstRead) {
  // The payload stands before its tag, so it is read once the tag is known.
  auto adjacent = json::from_text<sample::Adjacent>(
      R"({"data":{"x":"\u00e9","policy_id":"p\"","revision":3},"type":"policy"})");
  ASSERT_TRUE(adjacent) << adjacent.error().text();
  EXPECT_EQ(adjacent->scope, (sample::Scope{sample::ForPolicy{"p\"", 3}}));
  // The bad number is found when the payload is read again, yet the error gives its place in the
  // text: column 38 is the `3` of `-3`, well before the tag.
  auto failing = json::from_text<sample::Adjacent>(
      R"({"data":{"policy_id":"p","revision":-3},"type":"policy"})");
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().text(),
            "invalid value: integer `-3`, expected u64 at line 1 column 38");
}

}  // namespace
