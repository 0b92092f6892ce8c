/*
 * Checks that the canonical writer, which produces sorted text directly, agrees byte for byte with
 * the route through a value tree. Most cases write a value both ways and compare, and some also
 * compare with literal text so that an error common to both routes would show. The last test holds
 * the secret writer to the plain canonical writer, for results and failures alike.
 */
#include "json/canonical_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "json/format.hpp"
#include "json/read.hpp"
#include "json/value_tree.hpp"
#include "sample_records.hpp"

namespace json = tarno::json;

namespace {

// The canonical text as the value tree gives it.
template <class T>
std::string through_tree(const T& value) {
  // Builds the whole tree first, so sorting and the dropping of repeated keys come from the tree's
  // objects, independently of the canonical writer.
  auto tree = json::to_value(value);
  EXPECT_TRUE(tree);
  std::string out, error;
  EXPECT_TRUE(json::append_tree(out, tree->tree(), error)) << error;
  return out;
}

// Members in a chosen order, repeats included, as a hand-written writer might emit them.
struct Members {
  // A vector rather than a map, because a map would sort the keys and merge repeats before the
  // writer saw them.
  std::vector<std::pair<std::string, json::Value>> members;
};
void write_json(json::Writer& w, const Members& m) {
  w.begin_object();
  for (const auto& [key, value] : m.members) {
    w.key(key);
    w.value(value);
  }
  w.end_object();
}

json::Value tree_value(std::string_view text) {
  return json::parse(text).value();
}

TEST(CanonicalWriter, SameBytesAsTheValueTree) {
  const auto sample = json::from_text<sample::Sample>(
      R"({"id":"a\"\u0001é","note":null,"count":7,"items":[{"n":1,"s":"x"},{"n":2,"s":""}],
          "mode":"m","extra":{"z":[{"b":1,"a":2.5}],"a":null,"":-3,"é":1e300},
          "maybe":[1,{"y":{"x":[]}}],"nullable":{}})")
                          .value();
  // The input has its members out of order at several depths, plus an empty key, a non-ASCII key
  // and escapes, so nested objects must be sorted too.
  EXPECT_EQ(json::to_canonical_text(sample).value(), through_tree(sample));
  EXPECT_EQ(json::to_canonical_text(sample).value(),
            R"({"count":7,"extra":{"":-3,"a":null,"z":[{"a":2.5,"b":1}],"é":1e+300},)"
            R"("id":"a\"\u0001é","items":[{"n":1,"s":"x"},{"n":2,"s":""}],)"
            R"("maybe":[1,{"y":{"x":[]}}],"mode":"m","note":null,"nullable":{}})");

  const sample::Internal internal{sample::ForPolicy{"p", 9}};
  const sample::Adjacent adjacent{sample::ForPassage{"q"}};
  const sample::External external{sample::Once{}};
  EXPECT_EQ(json::to_canonical_text(internal).value(), through_tree(internal));
  EXPECT_EQ(json::to_canonical_text(adjacent).value(), through_tree(adjacent));
  EXPECT_EQ(json::to_canonical_text(external).value(), through_tree(external));

  // The key "a" is a prefix of "a\x7f" and must come first. The values include an empty array and
  // the lowest 64-bit integer.
  const std::map<std::string, std::vector<std::int64_t>> map{
      {"b", {-1, 0, std::numeric_limits<std::int64_t>::min()}}, {"a\x7f", {}}, {"a", {1}}};
  EXPECT_EQ(json::to_canonical_text(map).value(), through_tree(map));
}

TEST(CanonicalWriter, KeysSortByTheirBytesAndARepeatedKeyKeepsTheLast) {
  // By first byte the order is the quote (0x22), A (0x41), a (0x61), b (0x62), then é (0xC3). The
  // key b is given 1 and later 4, and only 4 remains.
  const Members m{{{"b", tree_value("1")},
                   {"\xC3\xA9", tree_value("2")},
                   {"a", tree_value(R"({"d":1,"c":{"f":1,"e":2}})")},
                   {"\"", tree_value("3")},
                   {"b", tree_value("4")},
                   {"A", tree_value("5")}}};
  EXPECT_EQ(json::to_canonical_text(m).value(), through_tree(m));
  EXPECT_EQ(json::to_canonical_text(m).value(),
            R"({"\"":3,"A":5,"a":{"c":{"e":2,"f":1},"d":1},"b":4,"é":2})");
  Members many;
  // 37 and 50 share no factor, so the 100 steps hit each of 50 keys twice, in scattered order. For
  // example k37 gets 1 at i = 1 and 51 at i = 51, and 51 must win. Byte order also puts k10 before
  // k2.
  for (int i = 0; i < 100; ++i)
    many.members.emplace_back("k" + std::to_string((i * 37) % 50), tree_value(std::to_string(i)));
  EXPECT_EQ(json::to_canonical_text(many).value(), through_tree(many));
  EXPECT_EQ(json::to_canonical_text(Members{}).value(), "{}");
  EXPECT_EQ(json::to_canonical_text(Members{{{"k", tree_value("[]")}}}).value(), R"({"k":[]})");
}

TEST(CanonicalWriter, FailsLikeTheValueTree) {
  EXPECT_EQ(json::to_canonical_text(std::numeric_limits<double>::infinity()).error().message,
            json::to_value(std::numeric_limits<double>::infinity()).error().message);
  // The byte 0xFF never occurs in UTF-8, so here the failure comes from a key rather than a value.
  const std::map<std::string, int> bad_key{{"\xff", 1}};
  EXPECT_EQ(json::to_canonical_text(bad_key).error().message,
            json::to_value(bad_key).error().message);
  // C0 80 is an overlong form of U+0000, which strict UTF-8 forbids even though its bit pattern
  // looks well formed.
  EXPECT_EQ(json::to_canonical_text(std::string("\xC0\x80")).error().message,
            "text is not valid UTF-8");
}

// A record holding a secret goes through a writer that wipes the buffers it gives back: the
// same bytes, and the same failures, as the plain writer.
TEST(CanonicalWriter, TheSecretWriterGivesTheSameBytes) {
  const auto sample = json::from_text<sample::Sample>(
      R"({"id":"a\"\u0001é","note":null,"count":7,"items":[{"n":1,"s":"x"},{"n":2,"s":""}],
          "mode":"m","extra":{"z":[{"b":1,"a":2.5}],"a":null,"":-3,"é":1e300},
          "maybe":[1,{"y":{"x":[]}}],"nullable":{}})")
                          .value();
  Members many;
  std::string escaped;  // control characters, which take six bytes each once written
  for (int i = 0; i < 100; ++i) {
    // Six characters of JSON text that parse to one control character. The string grows with each
    // member, so the last one holds 100 of them and takes 600 bytes when written.
    escaped += "\\u0001";
    many.members.emplace_back("k" + std::to_string((i * 37) % 50),
                              tree_value(R"({"b":[1,-2,0.5,true,null],"a":")" + escaped + R"("})"));
  }
  // The repeated b comes after a nested object, and its last value is a NUL that has to be
  // escaped.
  const Members repeated{{{"b", tree_value("1")}, {"a", tree_value(R"({"d":1,"c":2})")},
                          {"b", tree_value(R"("\u0000")")}}};
  // Each quote is escaped to two bytes, so this one string becomes 140,000 bytes of output and
  // makes the buffers grow far.
  const std::map<std::string, std::string> long_text{{"secret", std::string(70'000, '"')},
                                                     {"a", "x"}};
  // Compares the complete results, so two successes must have equal text and two failures equal
  // errors.
  const auto same = [](const auto& value) {
    EXPECT_EQ(json::to_secret_canonical_text(value), json::to_canonical_text(value));
  };
  same(sample);
  same(sample::Internal{sample::ForPolicy{"p", 9}});
  same(many);
  same(repeated);
  same(Members{});
  same(long_text);
  // This case and the next fail in both writers, one on a number and one on a key.
  same(std::numeric_limits<double>::infinity());
  same(std::map<std::string, int>{{"\xff", 1}});
  same(Members{{{"k", tree_value(R"(["\u00ff",{"":{}}])")}}});
}

}  // namespace
