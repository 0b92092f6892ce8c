/*
 * Tests how a record with a field of each presence kind is read, defaulted and written, using
 * sample::Sample. A parameterized table covers single reads and their exact error texts; the tests
 * after it compare whole records, written text and round trips. The field options they rely on,
 * such as which fields may be missing or are left out on writing, are set in sample_records.cpp,
 * so a change there shifts the expected strings and columns here.
 */
#include <gtest/gtest.h>

#include "json/read.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"
#include "sample_records.hpp"

namespace json = tarno::json;
using sample::Sample;

namespace {

// Gives "ok" or the error text, the same form as ReadCase::expected, so one comparison serves good
// and bad input.
std::string read_error(std::string_view text) {
  auto result = json::from_text<Sample>(text);
  return result ? std::string("ok") : result.error().text();
}

struct ReadCase {
  // Becomes part of the gtest test name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  const char* text;
  const char* expected;  // "ok" or the full error text
};

class SampleReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(SampleReadTest, ReadsOrFailsWithTheReaderText) {
  EXPECT_EQ(read_error(GetParam().text), GetParam().expected) << GetParam().text;
}

// Columns restart on each line and mostly name the last character of the offending token: in
// `duplicate_equal` the second key ends in column 14. Missing fields are reported in declaration
// order, so `{"note":"x"}` names `id` although `extra` is missing too. Range cases sit just past
// or above the type: 4294967296 is 2^32, one more than u32 holds. In array form elements go by
// position; seven are enough because the eighth field, `nullable`, has a default, while a ninth
// counts as trailing characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleReadTest,
    testing::Values(
        ReadCase{"minimal", R"({"id":"a","extra":1})", "ok"},
        ReadCase{"unknown_nested_skipped", R"({"zz":[{"a":[1,{"b":null}]}],"id":"a","extra":1})",
                 "ok"},
        ReadCase{"duplicate_equal", R"({"id":"a","id":"a","extra":1})",
                 "duplicate field `id` at line 1 column 14"},
        ReadCase{"duplicate_optional", R"({"id":"a","note":null,"note":null,"extra":1})",
                 "duplicate field `note` at line 1 column 28"},
        ReadCase{"missing_first_in_order", R"({"note":"x"})",
                 "missing field `id` at line 1 column 12"},
        ReadCase{"missing_any_value", R"({"id":"a"})", "missing field `extra` at line 1 column 10"},
        ReadCase{"any_value_null_is_a_value", R"({"id":"a","extra":null})", "ok"},
        ReadCase{"defaulted_null_fails", R"({"id":"a","extra":1,"items":null})",
                 "invalid type: null, expected a sequence at line 1 column 32"},
        ReadCase{"defaulted_text_null_fails", R"({"id":"a","extra":1,"mode":null})",
                 "invalid type: null, expected a string at line 1 column 31"},
        ReadCase{"not_an_object", R"("x")",
                 "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        ReadCase{"integer_as_float", R"({"id":"a","extra":1,"count":1.0})",
                 "invalid type: floating point `1.0`, expected u32 at line 1 column 31"},
        ReadCase{"integer_exponent", R"({"id":"a","extra":1,"count":1e2})",
                 "invalid type: floating point `100.0`, expected u32 at line 1 column 31"},
        ReadCase{"integer_too_wide", R"({"id":"a","extra":1,"count":4294967296})",
                 "invalid value: integer `4294967296`, expected u32 at line 1 column 38"},
        ReadCase{"negative_unsigned", R"({"id":"a","extra":1,"count":-1})",
                 "invalid value: integer `-1`, expected u32 at line 1 column 30"},
        ReadCase{"nested_width", R"({"id":"a","extra":1,"items":[{"n":70000}]})",
                 "invalid value: integer `70000`, expected u16 at line 1 column 39"},
        ReadCase{"list_element_missing",
                 R"({"id":"a","extra":1,"items":[{"n":1},{"s":"x"},{"n":2}]})",
                 "missing field `n` at line 1 column 46"},
        ReadCase{"array_form", R"(["a",null,7,[[1,"x"]],"m",{"k":1},null,null])", "ok"},
        ReadCase{"array_form_trailing_defaults_left_off", R"(["a",null,null,[],"m",1,null])", "ok"},
        ReadCase{"array_form_too_short", R"(["a",null])",
                 "invalid length 2, expected struct Sample with 8 elements at line 1 column 9"},
        ReadCase{"array_form_too_long", R"(["a",null,null,[],"m",1,null,null,5])",
                 "trailing characters at line 1 column 35"},
        ReadCase{"trailing_value", R"({"id":"a","extra":1} {})",
                 "trailing characters at line 1 column 22"},
        ReadCase{"trailing_char", R"({"id":"a","extra":1}x)",
                 "trailing characters at line 1 column 21"},
        ReadCase{"eof", R"({"id":"a",)", "EOF while parsing an object at line 1 column 10"},
        ReadCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        ReadCase{"second_line", "{\"id\":\"a\",\n\"extra\":1,\n\"count\":true}",
                 "invalid type: boolean `true`, expected u32 at line 3 column 12"}),
    [](const auto& info) { return std::string(info.param.name); });

// `extra` has to be present but may be null, which is kept as a null value. For `maybe` the same
// null gives an empty optional, not an optional holding null. `count`, `items`, `mode` and
// `nullable` are absent from the text, and `mode` then takes its configured default rather than an
// empty string.
TEST(Record, PresenceKindsFillDefaults) {
  auto s = json::from_text<Sample>(R"({"id":"a","extra":null,"maybe":null,"note":null})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_FALSE(s->note.has_value());
  EXPECT_FALSE(s->count.has_value());
  EXPECT_TRUE(s->items.empty());
  EXPECT_EQ(s->mode, "tokenized");
  EXPECT_TRUE(s->extra.is_null());
  EXPECT_FALSE(s->maybe.has_value());
  EXPECT_TRUE(s->nullable.is_null());
}

// The object lists its keys in reverse order, and the array gives the same values by declaration
// order. The nested item switches form as well: `{"s":"x","n":1}` against `[1,"x"]`.
TEST(Record, ObjectAndArrayFormsReadAlike) {
  auto object = json::from_text<Sample>(
      R"({"nullable":[1],"maybe":{"x":1.0},"extra":{"k":1},"mode":"m","items":[{"s":"x","n":1}],"count":7,"note":null,"id":"a"})");
  auto array = json::from_text<Sample>(R"(["a",null,7,[[1,"x"]],"m",{"k":1},{"x":1.0},[1]])");
  ASSERT_TRUE(object && array);
  EXPECT_EQ(*object, *array);
}

TEST(Record, WritesDeclarationOrderWithItsAbsencePolicy) {
  Sample s;
  s.id = "a";
  s.mode = "m";
  // The unset `count` and the empty `items` are left out, whereas the unset `note` and `maybe` are
  // written as null. That difference comes from the omit options of each field.
  EXPECT_EQ(json::to_text(s).value(),
            R"({"id":"a","note":null,"mode":"m","extra":null,"maybe":null,"nullable":null})");
  s.count = 3;
  s.items.push_back({1, "x\n"});
  // The keys of a generic value come out sorted, so `b`, `a` is written as `a`, `b`; record fields
  // keep their declared order. `1.0` keeps its fraction and so stays a floating point number.
  s.extra = json::parse(R"({"b":1,"a":[1.0,-2]})").value();
  EXPECT_EQ(
      json::to_text(s).value(),
      R"({"id":"a","note":null,"count":3,"items":[{"n":1,"s":"x\n"}],"mode":"m","extra":{"a":[1.0,-2],"b":1},"maybe":null,"nullable":null})");
}

// The values are edge cases that a default could swallow: an empty `mode` must not turn into
// "tokenized", a zero `count` must not be dropped, and 65535 is the largest `n`.
TEST(Record, RoundTripsThroughTextAndValue) {
  auto s = json::from_text<Sample>(
      R"({"id":"é","note":"n","count":0,"items":[{"n":65535,"s":""}],"mode":"","extra":[true,1e300],"maybe":0})");
  ASSERT_TRUE(s);
  EXPECT_EQ(json::from_text<Sample>(json::to_text(*s).value()).value(), *s);
  EXPECT_EQ(json::from_value<Sample>(json::to_value(*s).value()).value(), *s);
}

TEST(Record, WritingRefusesInvalidUtf8AndNonFiniteNumbers) {
  Sample s;
  // The byte 0xFF cannot occur in UTF-8. Text and value output both refuse it, so a bad string
  // cannot slip through by way of to_value.
  s.id = "\xff";
  EXPECT_EQ(json::to_text(s).error().message, "text is not valid UTF-8");
  EXPECT_FALSE(json::to_value(s).has_value());
  EXPECT_FALSE(json::to_text(std::numeric_limits<double>::infinity()).has_value());
}

// A value has no text behind it, so the message ends without "at line ...". The wrong type of `id`
// is reported, not the missing `extra`.
TEST(Record, ErrorsFromAValueCarryNoPosition) {
  auto v = json::parse(R"({"id":1})").value();
  auto s = json::from_value<Sample>(v);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "invalid type: integer `1`, expected a string");
}

TEST(Record, PrettyTextIndentsByTwo) {
  sample::Inner inner{1, "x"};
  EXPECT_EQ(json::to_pretty_text(inner).value(), "{\n  \"n\": 1,\n  \"s\": \"x\"\n}");
}

}  // namespace
