/*
 * Checks the files embedded in the program and the content policy of the start page. Lookups go by
 * absolute path through find_page_asset, whose result tests false when nothing is served, and the
 * table of embedded files supplies the expected bytes and types. The policy test treats the start
 * page's HTML as text and searches it for the directives it must and must not contain.
 */
#include "desktop/platform/page_assets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "desktop/platform/page_policy.hpp"

namespace tarno::desktop::platform {
namespace page_assets_test {

TEST(PageAssets, TheStartPageLinksTheThemeAndTheStylesheetAndTheInterpreterIsEmbedded) {
  const auto start = find_page_asset("/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->mime, "text/html");
  EXPECT_NE(start->bytes.find(R"(href="/theme.css")"), std::string_view::npos);
  EXPECT_NE(start->bytes.find(R"(href="/app.css")"), std::string_view::npos);
  EXPECT_NE(interpreter_script().find("__tarnoApply"), std::string_view::npos);
}

TEST(PageAssets, EveryAssetIsServedByItsPathWithItsType) {
  std::size_t stylesheets = 0;
  for (const EmbeddedFile& file : embedded_page_files()) {
    // The interpreter sits in the same table but has no path of its own; NothingElseIsServed
    // checks that looking it up fails.
    if (file.name == "interpreter.js") continue;
    const auto asset = find_page_asset("/" + std::string(file.name));
    ASSERT_TRUE(asset) << file.name;
    EXPECT_EQ(asset->bytes, file.bytes);
    EXPECT_EQ(asset->mime, mime_type_of(file.name));
    if (asset->mime == "text/css") ++stylesheets;
  }
  // Without a lower bound the loop would pass on an empty table; the start page alone links two
  // stylesheets.
  EXPECT_GE(stylesheets, 2u);
  EXPECT_EQ(mime_type_of("styling/chat.css"), "text/css");
  EXPECT_EQ(mime_type_of("flag.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_of("font.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_of("blob"), "application/octet-stream");
  EXPECT_TRUE(is_text_type("text/css"));
  EXPECT_FALSE(is_text_type("image/png"));
}

TEST(PageAssets, NothingElseIsServed) {
  EXPECT_FALSE(find_page_asset("/interpreter.js"));
  EXPECT_FALSE(find_page_asset("/../CMakeLists.txt"));
  EXPECT_FALSE(find_page_asset("/app.css/"));
  EXPECT_FALSE(find_page_asset("app.css"));
  EXPECT_FALSE(find_page_asset(""));
}

TEST(PagePolicy, TheStartPageAllowsOnlyTheSessionRestoreScriptAndOwnImages) {
  const auto start = find_page_asset("/");
  ASSERT_TRUE(start);
  const std::string_view html = start->bytes;
  EXPECT_EQ(session_restore_script.size(), 119u);
  EXPECT_NE(html.find("script-src 'self' " + inline_script_source(session_restore_script) + ";"),
            std::string_view::npos);
  EXPECT_NE(html.find("img-src 'self' data:;"), std::string_view::npos);
  // No policy may let inline script or remote images in.
  const std::string_view policy = html.substr(html.find("Content-Security-Policy"));
  const std::string_view script_src = policy.substr(policy.find("script-src"));
  // The search ends at the first semicolon, so the word in another directive does not fail this
  // check.
  EXPECT_EQ(script_src.substr(0, script_src.find(';')).find("unsafe"), std::string_view::npos);
  EXPECT_EQ(policy.substr(0, policy.find('>')).find("https:"), std::string_view::npos);
}

}  // namespace page_assets_test
}  // namespace tarno::desktop::platform
