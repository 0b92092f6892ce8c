/*
 * Pins the exact bytes of canonical JSON and the SHA-256 hashes taken over them. Texts are parsed
 * to a value tree and written again, so the input's spacing, escapes and number spelling are gone
 * before the comparison. Because hashes depend on these bytes, a changed expectation here means
 * that the same content gets a different hash.
 */
#include "core/domain/canonical_json.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>

#include "core/domain/content_hash.hpp"
#include "json/read.hpp"
#include "json/value_tree.hpp"

namespace json = tarno::json;
using tarno::core::canonical_json_bytes;
using tarno::core::ContentHash;
using tarno::core::DomainErrorKind;

namespace {

std::string canonical_of_text(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return canonical_json_bytes(*value).value();
}

TEST(CanonicalJson, WorkedExample) {
  // Members in the order a writer produced them: n, list, kind, id.
  nlohmann::json tree = nlohmann::ordered_json::object();
  tree["n"] = -3;
  tree["list"] = nlohmann::json::array({1.5, 1e16, 0.000001, true, nullptr});
  tree["kind"] = "user";
  tree["id"] = "note";
  const std::string expected =
      R"({"id":"note","kind":"user","list":[1.5,1e+16,1e-6,true,null],"n":-3})";
  EXPECT_EQ(canonical_json_bytes(json::Value(tree)).value(), expected);
  // Hashing a tree has to equal hashing its canonical bytes, with nothing added in front or
  // behind.
  EXPECT_EQ(ContentHash::of_canonical(json::Value(tree)).value(), ContentHash::digest(expected));
}

TEST(CanonicalJson, Numbers) {
  // Integers and floating-point values stay distinct: 100 keeps its form, while 1e2 becomes 100.0.
  // Exponents start at 1e16 and below 0.00001. One more than the largest unsigned 64-bit integer
  // is read as a double and loses digits.
  const std::pair<const char*, const char*> cases[] = {
      {"1.0", "1.0"},
      {"1e2", "100.0"},
      {"100", "100"},
      {"0.1", "0.1"},
      {"0.00001", "0.00001"},
      {"0.000001", "1e-6"},
      {"1.5e-7", "1.5e-7"},
      {"123.25", "123.25"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e+16"},
      {"-0.0", "-0.0"},
      {"0.0", "0.0"},
      {"-2.5", "-2.5"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-0", "0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(canonical_of_text(text), expected) << text;
}

TEST(CanonicalJson, StringsAndKeyOrder) {
  // Keys are sorted by their UTF-8 bytes, so B precedes a, and é (first byte C3) follows z.
  // Control characters below 0x20 are escaped, but 0x7f and U+2028 are written as they are.
  const std::pair<const char*, const char*> cases[] = {
      {R"("a\nb")", R"("a\nb")"},
      {R"("\u0001\u001f\u007f")", "\"\\u0001\\u001f\x7f\""},
      {R"("\/ é \u2028 \"\\ \b\f\r\t")", "\"/ \xc3\xa9 \xe2\x80\xa8 \\\"\\\\ \\b\\f\\r\\t\""},
      {R"({"b":1,"ab":2,"a":3,"B":4})", R"({"B":4,"a":3,"ab":2,"b":1})"},
      {R"({"é":1,"z":2})", "{\"z\":2,\"\xc3\xa9\":1}"},
      {R"({"x":{"b":[],"a":{}}})", R"({"x":{"a":{},"b":[]}})"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(canonical_of_text(text), expected) << text;
}

TEST(CanonicalJson, RefusesWhatHasNoCanonicalForm) {
  // JSON has no form for NaN or infinity, and invalid UTF-8 is refused both in a nested string and
  // in a key.
  const nlohmann::json cases[] = {
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      nlohmann::json::array({"ok", std::string("\xc3\x28")}),
      nlohmann::json::object({{std::string("\xff"), 1}}),
  };
  for (const auto& tree : cases) {
    auto bytes = canonical_json_bytes(json::Value(tree));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind(), DomainErrorKind::Serialization);
    // Only the prefix is fixed; the detail after it may vary.
    EXPECT_TRUE(bytes.error().message().starts_with("canonical JSON serialization failed: "));
  }
}

TEST(ContentHash, HexForms) {
  const std::string lower = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(ContentHash::digest("").to_hex(), lower);  // SHA-256 of no input
  std::string mixed = lower;
  // Upper-cases the first half only, so one text mixes both cases and must still give the
  // lower-case form.
  for (std::size_t i = 0; i < 32; ++i) mixed[i] = static_cast<char>(std::toupper(mixed[i]));
  EXPECT_EQ(ContentHash::from_hex(mixed).value().to_hex(), lower);
  // 63 digits, 65 digits, and the right length with a character that is not hexadecimal.
  for (const std::string& bad : {lower.substr(1), lower + "0", "g" + lower.substr(1)}) {
    auto hash = ContentHash::from_hex(bad);
    ASSERT_FALSE(hash);
    EXPECT_EQ(hash.error().message(), "invalid hash encoding");
  }
}

TEST(ContentHash, JsonForm) {
  const std::string hex(64, 'A');
  auto hash = json::from_text<ContentHash>("\"" + hex + "\"");
  ASSERT_TRUE(hash);
  EXPECT_EQ(json::to_text(*hash).value(), "\"" + std::string(64, 'a') + "\"");
  // The position is that of the closing quote, the fifth character, since the string is checked
  // once it has been read whole.
  EXPECT_EQ(json::from_text<ContentHash>("\"abc\"").error().text(),
            "invalid hash encoding at line 1 column 5");
  EXPECT_EQ(json::from_text<ContentHash>("7").error().message,
            "invalid type: integer `7`, expected a string");
}

}  // namespace
