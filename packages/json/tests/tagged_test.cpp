/*
 * Tests reading and writing of enums and of one variant under three tagging styles. Internal puts
 * the tag among the payload's fields, Adjacent keeps tag and payload in two members, and External
 * uses the name as the single key. Successful reads are compared with a built value, failures by
 * their full text. The first two styles also have an array form with the tag in front.
 */
#include <gtest/gtest.h>

#include "json/read.hpp"
#include "json/write.hpp"
#include "sample_records.hpp"

namespace json = tarno::json;
// Inside the records' namespace, so that their names need no using-directive.
namespace sample {
namespace {

// T cannot be deduced from the text, so callers name it, as in outcome<Mode>("3"); that choice
// selects the read_json overload under test.
template <class T>
std::string outcome(std::string_view text) {
  auto v = json::from_text<T>(text);
  return v ? std::string("ok") : v.error().text();
}

TEST(Enum, UnitNamesAsTextOrSingleKeyObject) {
  EXPECT_EQ(json::from_text<Mode>(R"("paused")").value(), Mode::Paused);
  EXPECT_EQ(json::from_text<Mode>(R"({"scheduled":null})").value(), Mode::Scheduled);
  // Names are case-sensitive. The column is that of the closing quote, as the name is known only
  // once the string has been read.
  EXPECT_EQ(outcome<Mode>(R"("Paused")"),
            "unknown variant `Paused`, expected one of `always_on`, `scheduled`, `paused` at line "
            "1 column 8");
  EXPECT_EQ(outcome<Mode>("3"), "invalid type: integer `3`, expected enum Mode at line 1 column 1");
  EXPECT_EQ(json::to_text(Mode::AlwaysOn).value(), R"("always_on")");
}

TEST(Tagged, InternalReadsTagAnywhereAndArrayForm) {
  const Internal expected{ForPolicy{"p", 3}};
  // The tag stands between the payload's fields, so fields read before it have to be kept until
  // the alternative is known.
  EXPECT_EQ(json::from_text<Internal>(R"({"revision":3,"scope":"policy","policy_id":"p"})").value(),
            expected);
  EXPECT_EQ(json::from_text<Internal>(R"(["policy","p",3])").value(), expected);
  // An alternative without payload ignores extra members such as `x`.
  EXPECT_EQ(json::from_text<Internal>(R"({"scope":"once","x":1})").value(), Internal{Once{}});
  EXPECT_EQ(json::from_text<Internal>(R"(["once"])").value(), Internal{Once{}});
  // Whatever order was read, the tag is written first, followed by the fields in declared order.
  EXPECT_EQ(json::to_text(expected).value(), R"({"scope":"policy","policy_id":"p","revision":3})");
  EXPECT_EQ(json::to_text(Internal{Once{}}).value(), R"({"scope":"once"})");
}

TEST(Tagged, InternalFailures) {
  EXPECT_EQ(outcome<Internal>(R"({"policy_id":"p"})"), "missing field `scope` at line 1 column 17");
  EXPECT_EQ(outcome<Internal>(R"({"scope":"once","scope":"once"})"),
            "duplicate field `scope` at line 1 column 23");
  EXPECT_EQ(outcome<Internal>(R"({"scope":"policy","policy_id":"p"})"),
            "missing field `revision` at line 1 column 34");
  // The tag is not counted: after `"policy"` one element is left, where ForPolicy needs two.
  EXPECT_EQ(outcome<Internal>(R"(["policy","p"])"),
            "invalid length 1, expected struct ForPolicy with 2 elements at line 1 column 13");
  EXPECT_EQ(
      outcome<Internal>(R"({"scope":"all"})"),
      "unknown variant `all`, expected one of `once`, `passage`, `policy` at line 1 column 14");
}

TEST(Tagged, AdjacentInEitherOrderOrAsPair) {
  const Adjacent expected{ForPassage{"x"}};
  EXPECT_EQ(json::from_text<Adjacent>(R"({"type":"passage","data":{"passage_id":"x"}})").value(),
            expected);
  // Here the payload comes before the tag, with an unknown member `k` between them that is
  // skipped.
  EXPECT_EQ(
      json::from_text<Adjacent>(R"({"data":{"passage_id":"x"},"k":[],"type":"passage"})").value(),
      expected);
  EXPECT_EQ(json::from_text<Adjacent>(R"(["passage",{"passage_id":"x"}])").value(), expected);
  EXPECT_EQ(json::to_text(expected).value(), R"({"type":"passage","data":{"passage_id":"x"}})");
}

TEST(Tagged, AdjacentFailures) {
  // When both members are missing, as in `{"k":1}`, `type` is the one reported. A null `data`
  // counts as present, so it fails as a wrong type for ForPassage and not as a missing field. A
  // repeated `data` fails in column 16, the end of the second key, before the tag has been seen.
  // In array form exactly two elements are accepted, and a third is reported as trailing
  // characters.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"passage"})", "missing field `data` at line 1 column 18"},
      {R"({"data":{"passage_id":"x"}})", "missing field `type` at line 1 column 27"},
      {R"({"k":1})", "missing field `type` at line 1 column 7"},
      {R"({"type":"passage","data":null})",
       "invalid type: null, expected struct ForPassage at line 1 column 29"},
      {R"({"type":"passage","type":"passage","data":{}})",
       "duplicate field `type` at line 1 column 24"},
      {R"({"data":1,"data":1,"type":"once"})", "duplicate field `data` at line 1 column 16"},
      {R"({"type":"Passage","data":{}})",
       "unknown variant `Passage`, expected one of `once`, `passage`, `policy` at line 1 column "
       "17"},
      {R"([])", "invalid length 0, expected adjacently tagged enum Scope at line 1 column 2"},
      {R"(["passage"])",
       "invalid length 1, expected adjacently tagged enum Scope at line 1 column 11"},
      {R"(["passage",{"passage_id":"x"},1])", "trailing characters at line 1 column 31"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome<Adjacent>(text), expected) << text;
}

TEST(Tagged, ExternalSingleMember) {
  EXPECT_EQ(json::from_text<External>(R"({"Passage":{"passage_id":"x"}})").value(),
            External{ForPassage{"x"}});
  // An alternative without payload is a bare string instead of an object.
  EXPECT_EQ(json::from_text<External>(R"("Once")").value(), External{Once{}});
  // `Passage` is a known name, but it carries a payload, which a bare string cannot supply.
  EXPECT_EQ(outcome<External>(R"("Passage")"),
            "invalid type: unit variant, expected newtype variant at line 1 column 9");
  // Column 29 is the closing brace of the first payload: the reader expects the outer object to
  // end there.
  EXPECT_EQ(outcome<External>(R"({"Passage":{"passage_id":"x"},"Once":null})"),
            "expected a map with a single key at line 1 column 29");
  EXPECT_EQ(json::to_text(External{ForPassage{"x"}}).value(), R"({"Passage":{"passage_id":"x"}})");
  EXPECT_EQ(json::to_text(External{Once{}}).value(), R"("Once")");
}

}  // namespace
}  // namespace sample
