#include "desktop/platform/page_assets.hpp"

#include <gtest/gtest.h>

namespace tarno::desktop::platform {
namespace {

TEST(PageAssets, TheStartPageLinksTheStylesheetAndTheInterpreterIsEmbedded) {
  const auto start = find_page_asset("/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->mime, "text/html");
  EXPECT_NE(start->bytes.find(R"(href="/app.css")"), std::string_view::npos);
  const auto css = find_page_asset("/app.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->mime, "text/css");
  EXPECT_FALSE(css->bytes.empty());
  EXPECT_NE(interpreter_script().find("__tarnoApply"), std::string_view::npos);
}

TEST(PageAssets, NothingElseIsServed) {
  EXPECT_FALSE(find_page_asset("/interpreter.js"));
  EXPECT_FALSE(find_page_asset("/../CMakeLists.txt"));
  EXPECT_FALSE(find_page_asset(""));
}

}  // namespace
}  // namespace tarno::desktop::platform
