/*
 * Runs JSON Pointer lookups against one parsed tree, comparing each hit by its compact dump and
 * expecting a null pointer where nothing matches.
 */
#include "json/pointer.hpp"

#include <gtest/gtest.h>

#include "json/read.hpp"
#include "json/value_tree.hpp"

namespace json = tarno::json;

namespace {

TEST(Pointer, FindsMembersAndElementsOrNothing) {
  const auto value = json::parse(R"({"a":{"b":[10,{"c":true}]},"x/y":1,"m~n":2,"":3})").value();
  const auto& tree = value.tree();
  // `~1` stands for `/` and `~0` for `~`, so `/x~1y` finds member `x/y`, while `/` finds the
  // member whose key is empty. An index is plain decimal: `01`, `+1` and `-` find nothing, nor
  // does 2^64, which no 64-bit index can hold.
  const std::pair<const char*, const char*> cases[] = {
      {"", R"({"":3,"a":{"b":[10,{"c":true}]},"m~n":2,"x/y":1})"},
      {"/a/b/0", "10"},
      {"/a/b/1/c", "true"},
      {"/x~1y", "1"},
      {"/m~0n", "2"},
      {"/", "3"},
      {"/a/b/2", nullptr},
      {"/a/b/01", nullptr},
      {"/a/b/-", nullptr},
      {"/a/b/+1", nullptr},
      {"/a/b/18446744073709551616", nullptr},
      {"/a/b/0/c", nullptr},  // descends into a number
      {"/m~2n", nullptr},
      {"/m~", nullptr},
      {"a", nullptr},
      {"/missing", nullptr},
  };
  for (const auto& [pointer, expected] : cases) {
    const auto* found = json::find_pointer(tree, pointer);
    if (expected == nullptr) {
      EXPECT_EQ(found, nullptr) << pointer;
    } else {
      // Stops the test before the dump below would dereference null.
      ASSERT_NE(found, nullptr) << pointer;
      EXPECT_EQ(json::Value(*found).dump(), expected) << pointer;
    }
  }
}

}  // namespace
