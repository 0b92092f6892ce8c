#include "api/secret_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace tarno::api {
namespace {

bool all_zero(const char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](char c) { return c == 0; });
}

TEST(Wipe, OverwritesTheWholeBufferInPlace) {
  std::string text(40, 'x');
  text.resize(10);  // a shorter text after a longer one: the tail still holds old bytes
  const char* buffer = text.data();
  const auto capacity = text.capacity();
  wipe(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.data(), buffer);  // no reallocation left a copy elsewhere
  EXPECT_TRUE(all_zero(buffer, capacity));
}

TEST(SecretText, TakingOverOrMovingLeavesNoCopyBehind) {
  std::string short_token = "tok-1";  // held inside the string object itself
  SecretText taken(std::move(short_token));
  EXPECT_EQ(taken, "tok-1");
  // NOLINTBEGIN(bugprone-use-after-move): the moved-from buffers are what is tested
  EXPECT_TRUE(all_zero(short_token.data(), short_token.capacity()));

  SecretText moved(std::move(taken));
  EXPECT_EQ(moved, "tok-1");
  EXPECT_TRUE(taken.empty());

  SecretText assigned("another");
  assigned = std::move(moved);
  EXPECT_EQ(assigned, "tok-1");
  EXPECT_TRUE(moved.empty());
  // NOLINTEND(bugprone-use-after-move)

  const SecretText copy = assigned;
  EXPECT_EQ(copy.view(), "tok-1");
}

}  // namespace
}  // namespace tarno::api
