// The page kit and the small console widgets in the in-memory document.

#include <gtest/gtest.h>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/console_link.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui {
namespace page_kit_test {

using namespace tarno::reactive;

// The counter is a pointer so that the test can read, after the clicks, what the retry handler
// added.
struct KitProps {
  Router router;
  Signal<i18n::Lang> lang;
  int* retries;
  bool operator==(const KitProps&) const = default;
};

Node kit(Scope& cx, const KitProps& p) {
  provide_context(cx, p.router);
  provide_context(cx, p.lang);
  // Copied to a local so that the handler captures the pointer itself and not the props reference,
  // which may not outlive the render.
  int* retries = p.retries;
  return h("div").children({
      console::ConsoleLink("/chat/app/skills", "btn-c", "Skills"),
      chat::LoadError({"It failed", [retries](const Event&) { ++*retries; }}),
      console::Flag(""),
      console::Flag(" uk "),
  });
}

TEST(PageKit, LinksRetryAndFlags) {
  Router router({"/chat/app", "/chat/app/*rest"}, "/chat/app");
  Signal<i18n::Lang> lang(i18n::Lang::En);
  int retries = 0;
  TestApp app(component(kit, KitProps{router, lang, &retries}));

  // Clicks with a modifier or the middle button are left to the browser, which may open a new tab,
  // so the router's path must not move. Only the plain click is prevented and routed.
  auto r = app.click(app.by_role("link", "Skills"), Modifiers{.meta = true});
  EXPECT_FALSE(r.default_prevented);
  r = app.click(app.by_role("link", "Skills"), {}, 1);  // middle button
  EXPECT_FALSE(r.default_prevented);
  EXPECT_EQ(router.path().peek(), "/chat/app");
  r = app.click(app.by_role("link", "Skills"));
  EXPECT_TRUE(r.default_prevented);
  EXPECT_EQ(router.path().peek(), "/chat/app/skills");

  app.click(app.by_role("button", "Try again"));
  app.click(app.by_role("button", "Try again"));
  // Two clicks count twice, so the button is still there and still works after the first retry.
  EXPECT_EQ(retries, 2);
  EXPECT_NE(app.by_role("alert"), nullptr);
  lang.set(i18n::Lang::Nl);
  app.settle();
  EXPECT_NE(app.by_role("button", "Opnieuw proberen"), nullptr);

  // The empty region falls back to a generic name, while " uk " is trimmed and matched without
  // regard to case.
  EXPECT_NE(app.by_role("img", "Unspecified region"), nullptr);
  EXPECT_NE(app.by_role("img", "UK flag"), nullptr);
}

TEST(PageKit, SkeletonsHaveTheirShape) {
  TestApp app(console::ShellSkeleton());
  const std::string html = app.html();
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    // Moves on by one character after each hit, so every occurrence is counted.
    for (auto at = html.find(needle); at != std::string::npos; at = html.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("skel-block skel-nav"), 8U);
  EXPECT_EQ(count("skel-block skel-card"), 4U);
  EXPECT_EQ(count("skel-block skel-bar"), 5U);
  // The whole tag is matched, including attribute order. aria-hidden keeps the placeholder shapes
  // from being read out.
  EXPECT_NE(html.find("<div class=\"skel-shell\" aria-hidden=\"true\">"), std::string::npos) << html;
}

}  // namespace page_kit_test
}  // namespace tarno::ui
