#include "reactive/markup_nodes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct MarkupProps {
  Signal<std::string> markup;
  bool operator==(const MarkupProps&) const = default;
};

Node placed(Scope&, const MarkupProps& p) {
  return h("div").children(markup_nodes(SafeHtml::trusted(p.markup())));
}

TEST(MarkupNodes, PlacesWhatTheMarkupSays) {
  struct Row {
    const char* markup;
    const char* html;  // as the in-memory document writes it back
  };
  const Row rows[] = {
      {"<p>a <em>b</em></p>\n<hr />\n", "<p>a <em>b</em></p>\n<hr>\n"},
      {"<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> x</li>\n</ul>\n",
       "<ul>\n<li><input type=\"checkbox\" disabled=\"\"> x</li>\n</ul>\n"},
      {"<p>&lt;b&gt; &amp; &quot;q&quot; &#39;s&#39; &#x1F642;</p>",
       "<p>&lt;b&gt; &amp; \"q\" 's' \xF0\x9F\x99\x82</p>"},
      {"<a href='/x' title=\"t\">y</a>", "<a href=\"/x\" title=\"t\">y</a>"},
      {"<p>a</b> < b</p>", "<p>a &lt; b</p>"},  // a stray end tag is dropped, a lone '<' is text
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.markup);
    TestApp app(component(placed, MarkupProps{make_signal(std::string(row.markup))}));
    EXPECT_EQ(app.html(), std::string("<div>") + row.html + "</div>");
    EXPECT_THAT(app.dom().errors(), IsEmpty());
  }
}

// The markup is already safe to place: its URLs are kept as written (the view's own check would
// make this one "#"), while a handler attribute is still refused.
TEST(MarkupNodes, KeepsTheMarkupsUrlsAndRefusesHandlers) {
  const auto markup = make_signal(
      std::string("<a href=\"ht%17tps://x\" onclick=\"go()\">x</a><img src=\"a.png\" />"));
  TestApp app(component(placed, MarkupProps{markup}));
  EXPECT_EQ(app.html(), "<div><a href=\"ht%17tps://x\">x</a><img src=\"a.png\"></div>");
}

// Placed again after it grew, the markup reaches the page as the text it gained.
TEST(MarkupNodes, GrowingTextIsSentAsWhatWasAdded) {
  auto markup = make_signal(std::string("<p>The <strong>reply</strong> grows</p>\n"));
  TestApp app(component(placed, MarkupProps{markup}));
  const std::size_t mark = app.edit_count();
  markup.set("<p>The <strong>reply</strong> grows longer</p>\n");
  app.settle();
  const auto edits = app.edits_since(mark);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_TRUE(edits[0].starts_with("append_text ") && edits[0].ends_with(" \" longer\""))
      << edits[0];
  EXPECT_EQ(app.html(), "<div><p>The <strong>reply</strong> grows longer</p>\n</div>");
}

struct UpdatedProps {
  Signal<std::string> markup;
  bool operator==(const UpdatedProps&) const = default;
};

Node updated(Scope& cx, const UpdatedProps& p) {
  auto& view = cx.hook<MarkupNodes>([] { return MarkupNodes(); });
  return h("div").children(view.update(SafeHtml::trusted(p.markup())));
}

// Each update builds only what changed: the elements before the change are the very nodes of the
// last update, and a new element reaches the page as one edit, its children with it.
TEST(MarkupNodes, AnUpdateKeepsWhatDidNotChangeAndCreatesANewElementAtOnce) {
  auto markup = make_signal(std::string("<ul>\n<li>one <em>a</em></li>\n<li>two</li>\n</ul>\n"));
  TestApp app(component(updated, UpdatedProps{markup}));
  const DomNode* list = app.dom().body().children.at(0)->children.at(0);
  const DomNode* first = list->children.at(1);
  std::size_t mark = app.edit_count();
  markup.set("<ul>\n<li>one <em>a</em></li>\n<li>two more</li>\n</ul>\n");
  app.settle();
  auto edits = app.edits_since(mark);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_TRUE(edits[0].starts_with("append_text ") && edits[0].ends_with(" \" more\"")) << edits[0];

  mark = app.edit_count();
  markup.set(
      "<ul>\n<li>one <em>a</em></li>\n<li>two more</li>\n<li>three <code>x</code></li>\n</ul>\n");
  app.settle();
  edits = app.edits_since(mark);
  const auto trees = std::ranges::count_if(
      edits, [](const std::string& e) { return e.starts_with("create_tree "); });
  EXPECT_EQ(trees, 1) << ::testing::PrintToString(edits);
  EXPECT_FALSE(std::ranges::any_of(edits, [](const std::string& e) {
    return e.starts_with("create_element ");
  })) << ::testing::PrintToString(edits);
  EXPECT_EQ(list->children.at(1), first);
  EXPECT_EQ(app.html(),
            "<div><ul>\n<li>one <em>a</em></li>\n<li>two more</li>\n<li>three "
            "<code>x</code></li>\n</ul>\n</div>");
  EXPECT_THAT(app.dom().errors(), IsEmpty());
}

// A MarkupNodes whose nodes went to another places its next markup afresh.
TEST(MarkupNodes, OneMovedFromPlacesItsNextMarkupAfresh) {
  MarkupNodes first;
  first.update(SafeHtml::trusted("<p>a</p>\n"));
  MarkupNodes second(std::move(first));
  EXPECT_EQ(second.nodes().size(), 2u);
  EXPECT_THAT(first.nodes(), IsEmpty());  // NOLINT(bugprone-use-after-move): what is tested
  EXPECT_EQ(first.update(SafeHtml::trusted("<p>a</p>\n")).size(), 2u);
  first = std::move(second);
  EXPECT_EQ(second.update(SafeHtml::trusted("<p>b</p>")).size(),
            1u);  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace tarno::reactive
