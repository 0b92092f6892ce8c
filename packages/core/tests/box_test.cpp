#include "core/domain/box.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tarno::core {
namespace {

TEST(Box, CopiesAreDeepAndCompareByValue) {
  Box<std::string> a(std::string("payload"));
  Box<std::string> b = a;
  *b += "!";
  EXPECT_EQ(*a, "payload");
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_TRUE(a == b);
}

TEST(Box, MovedFromBoxCopiesAndComparesSafely) {
  Box<std::string> full(std::string("payload"));
  Box<std::string> taken = std::move(full);
  EXPECT_EQ(*taken, "payload");

  // NOLINTBEGIN(bugprone-use-after-move): the moved-from state is what is tested
  const Box<std::string> copy = full;
  EXPECT_TRUE(copy == full);
  EXPECT_FALSE(copy == taken);
  EXPECT_FALSE(taken == full);

  Box<std::string> assigned(std::string("other"));
  assigned = full;
  EXPECT_TRUE(assigned == full);

  // Assigning a value makes it usable again.
  full = taken;
  EXPECT_EQ(*full, "payload");
  // NOLINTEND(bugprone-use-after-move)
}

}  // namespace
}  // namespace tarno::core
