/*
 * Checks how the test DOM renders, answers queries, records bad edits and moves focus. Most tests
 * mount a small tree in a TestApp and read back its HTML, nodes or focus, while the one on bad
 * edits feeds a batch straight to a TestDom. In the focus tests every step starts from the focus
 * left by the one before, so their order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

TEST(TestDom, SerialisesAttributesTextAndRawMarkupLikeABrowser) {
  TestApp app(h("form").children({
      h("input")
          .attr("type", "email")
          .flag("required", true)
          .flag("disabled", false)
          .attr("aria-describedby", std::nullopt),
      h("p").style("color: red").attr("title", "a \"quoted\" & <b>").child("1 < 2 & 3 > 2"),
      h("div").cls("md").inner_html(SafeHtml::trusted("<em>ok</em>")),
      svg("svg").attr("viewBox", "0 0 24 24").child(h("path").attr("d", "M0 0")),
  }));
  // A true flag becomes an empty attribute; a false one and a nullopt value leave no trace. The
  // attribute value keeps `<` and `>` as they are, whereas the text has them escaped.
  EXPECT_EQ(
      app.html(),
      "<form><input type=\"email\" required=\"\">"
      "<p style=\"color: red\" title=\"a &quot;quoted&quot; &amp; <b>\">1 &lt; 2 &amp; 3 &gt; 2</p>"
      "<div class=\"md\"><em>ok</em></div>"
      "<svg viewBox=\"0 0 24 24\"><path d=\"M0 0\"></path></svg></form>");
  // The path is built with plain `h`, so its namespace has to come from the svg around it.
  EXPECT_EQ(find_all_by_tag(app.dom().body(), "path")[0]->ns, Namespace::svg);
  EXPECT_EQ(app.by_text("ok")->tag, "div");
}

TEST(TestDom, QueriesFindTheInnermostMatchByTextRoleAndTestId) {
  TestApp app(h("main").children({
      h("nav").child(h("a").attr("href", "/x").child("Go")),
      h("section")
          .attr("data-testid", "panel")
          .children({
              h("button").attr("aria-label", "Close").child("×"),
              h("button").child(h("span").child("  Save  ")),
          }),
  }));
  // Surrounding spaces don't count, and the span wins over the button that contains it.
  EXPECT_EQ(app.by_text("Save")->tag, "span");
  EXPECT_EQ(app.by_role("button", "Save")->tag, "button");
  EXPECT_EQ(app.by_role("button", "Close")->text_content(), "×");
  EXPECT_EQ(app.by_role("link")->attr("href"), "/x");
  EXPECT_EQ(app.by_role("navigation")->tag, "nav");
  EXPECT_THAT(find_all_by_role(*app.by_test_id("panel"), "button"), SizeIs(2));
  EXPECT_EQ(app.by_text("Missing"), nullptr);
  EXPECT_FALSE(app.click(app.by_text("Missing")));
}

TEST(TestDom, ReportsEditsThatMakeNoSense) {
  TestDom dom;
  // Creating node 3 is valid; inserting it into itself, setting text on the unknown node 9 and
  // reusing id 3 give one error each, so an error must not end the batch.
  const std::vector<Edit> batch{edit::CreateElement{3, "div", Namespace::html},
                                edit::Insert{3, 3, no_node}, edit::SetText{9, "x"},
                                edit::CreateText{3, "again"}};
  dom.apply(batch);
  EXPECT_THAT(dom.errors(), SizeIs(3));
}

TEST(TestDom, FocusMovesWithBlurOnThePreviousElement) {
  // Declared before the app because the listeners keep a reference to it.
  std::vector<std::string> seen;
  TestApp app(h("div").children({
      h("input").id("a").on_blur([&](const Event&) { seen.push_back("blur a"); }),
      h("input").id("b").on_focus([&](const Event&) { seen.push_back("focus b"); }),
  }));
  app.focus(app.by_id("a"));
  app.focus(app.by_id("b"));
  EXPECT_EQ(seen, (std::vector<std::string>{"blur a", "focus b"}));
  EXPECT_EQ(app.dom().focused(), app.by_id("b"));
  EXPECT_THAT(app.dom().errors(), IsEmpty());
}

TEST(TestDom, TabFollowsTheTabOrderAndAListenerCanKeepIt) {
  TestApp app(h("div").children({
      h("input").id("a"),
      h("button").id("off").flag("disabled", true),
      h("div").id("skipped").attr("tabindex", "-1"),
      h("a").id("link").attr("href", "/x"),
      h("span").id("span").attr("tabindex", "0"),
      h("input").id("gone").flag("hidden", true),
      h("details").children({h("summary").id("summary"), h("input").id("folded")}),
      h("input").id("first").attr("tabindex", "2"),
      h("textarea").id("trap").on_keydown([](const Event&) {}, prevent::keys({"Tab"})),
  }));
  const auto focused_id = [&] {
    const DomNode* f = app.dom().focused();
    return f ? f->attr("id").value_or("?") : std::string("none");
  };
  std::vector<std::string> forward;
  for (int i = 0; i < 7; ++i) {
    app.tab();
    forward.push_back(focused_id());
  }
  // A positive tabindex goes first, the rest follow in document order. The disabled button, the
  // tabindex of -1, the hidden input and the input in the closed details are passed over. The
  // seventh Tab stays on `trap`, whose listener prevents that key.
  EXPECT_EQ(forward,
            (std::vector<std::string>{"first", "a", "link", "span", "summary", "trap", "trap"}));
  app.focus(app.by_id("span"));
  app.tab(true);
  EXPECT_EQ(focused_id(), "link");
  // From an element Tab passes by, the sequence goes on from its place in the document.
  app.focus(app.by_id("skipped"));
  app.tab();
  EXPECT_EQ(focused_id(), "link");
  // Four steps back lead over span, link and a to first; one more leaves nothing focused.
  app.focus(app.by_id("summary"));
  app.tab(true);
  app.tab(true);
  app.tab(true);
  app.tab(true);
  EXPECT_EQ(focused_id(), "first");
  app.tab(true);
  EXPECT_EQ(focused_id(), "none");
}

}  // namespace
}  // namespace tarno::reactive
