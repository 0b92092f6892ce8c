/*
 * Checks that components can add titles, metadata, stylesheets and scripts to the document head
 * while rendering, and that these go away with the part of the view that asked for them. One
 * signal shows and hides an inner fragment, and the head is compared before, during and after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

struct HeadProps {
  Signal<bool> inner;
  bool operator==(const HeadProps&) const = default;
};

Node head_page(Scope&, const HeadProps& p) {
  return fragment({
      head_title("Outer"),
      head_meta("color-scheme", "dark"),
      head_stylesheet("/a.css"),
      h("p").child("body"),
      when(p.inner(), fragment({head_title("Inner"), head_stylesheet("/a.css"),
                                head_stylesheet("/b.css"), head_script("window.x = 1 < 2;")})),
  });
}

TEST(Head, TitlesStackStylesheetsAreSharedAndEverythingLeavesWithItsOwner) {
  auto inner = make_signal(false);
  TestApp app(component(head_page, HeadProps{inner}));
  EXPECT_EQ(app.dom().title(), "Outer");
  EXPECT_EQ(
      app.dom().head_html(),
      "<meta name=\"color-scheme\" content=\"dark\"><link rel=\"stylesheet\" href=\"/a.css\">");

  // The inner title wins while it is present. The second request for /a.css adds no second link,
  // and dropping that request later must not remove the link the outer page still uses.
  inner.set(true);
  app.settle();
  EXPECT_EQ(app.dom().title(), "Inner");
  EXPECT_EQ(app.dom().head_html(),
            "<meta name=\"color-scheme\" content=\"dark\"><link rel=\"stylesheet\" href=\"/a.css\">"
            "<link rel=\"stylesheet\" href=\"/b.css\"><script>window.x = 1 < 2;</script>");
  // Head nodes leave no trace in the body.
  EXPECT_EQ(app.html(), "<p>body</p>");

  inner.set(false);
  app.settle();
  EXPECT_EQ(app.dom().title(), "Outer");
  EXPECT_EQ(
      app.dom().head_html(),
      "<meta name=\"color-scheme\" content=\"dark\"><link rel=\"stylesheet\" href=\"/a.css\">");
  EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tarno::reactive
