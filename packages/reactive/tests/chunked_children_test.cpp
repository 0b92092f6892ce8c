#include "reactive/chunked_children.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reactive/hooks.hpp"
#include "reactive/markup_nodes.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace chunked_children_test {

// A list placed from markup whose items are made once each and kept, as a streamed reply keeps
// the parts it will not render again.
struct ListProps {
  Signal<int> count;
  Signal<int> changed_from;  // items from here on are made again
  bool operator==(const ListProps&) const = default;
};

struct Kept {
  std::vector<Node> items;
  std::size_t placed = 0;
  ChunkedChildren chunks;
};

Node item(int i, std::string_view word) {
  return markup_nodes(SafeHtml::trusted("<li>" + std::string(word) + std::to_string(i) + "</li>"))
      .front();
}

Node list(Scope& cx, const ListProps& p) {
  auto& kept = cx.hook<Kept>([] { return Kept{}; });
  const auto from = static_cast<std::size_t>(p.changed_from());
  for (std::size_t i = from; i < std::min(kept.items.size(), kept.placed); ++i)
    kept.items[i] = item(static_cast<int>(i), "new ");
  kept.placed = std::min(kept.placed, from);
  while (kept.items.size() < static_cast<std::size_t>(p.count())) {
    const std::size_t i = kept.items.size();
    kept.items.push_back(item(static_cast<int>(i), i >= from ? "new " : ""));
  }
  const Node ul = markup_nodes(SafeHtml::trusted("<ul></ul>")).front();
  auto children = kept.chunks.place(kept.items, {}, kept.placed);
  kept.placed = kept.items.size();
  return h("div").child(with_children(ul, std::move(children)));
}

std::string expected(int count, int changed_from) {
  std::string out = "<div><ul>";
  for (int i = 0; i < count; ++i)
    out += "<li>" + std::string(i >= changed_from ? "new " : "") + std::to_string(i) + "</li>";
  return out + "</ul></div>";
}

// Thousands of kept children in fragments: mounted as one tree, each new one sent as itself alone,
// none sent again, and the document what the plain list would be.
TEST(ChunkedChildren, AGrowingListSendsEachNewChildOnceAndNoOtherAgain) {
  auto count = make_signal(100);
  auto changed_from = make_signal(1 << 30);
  TestApp app(component(list, ListProps{count, changed_from}));
  EXPECT_EQ(app.html(), expected(100, 1 << 30));
  const DomNode* ul = app.dom().body().children.at(0)->children.at(0);
  const DomNode* first = ul->children.at(0);
  for (int n = 101; n <= 2100; ++n) {
    const std::size_t mark = app.edit_count();
    count.set(n);
    app.settle();
    const auto edits = app.edits_since(mark);
    ASSERT_EQ(edits.size(), 2u) << ::testing::PrintToString(edits);  // the item and its insert
    ASSERT_TRUE(edits[0].starts_with("create_tree ")) << edits[0];
  }
  EXPECT_EQ(app.html(), expected(2100, 1 << 30));
  EXPECT_EQ(ul->children.at(0), first);
  EXPECT_TRUE(app.dom().errors().empty());
}

// Children made again (fewer nodes the same as last time) are compared and placed as they are now,
// inside the same fragments.
TEST(ChunkedChildren, ChildrenMadeAgainAreDrawnAsTheyAreNow) {
  auto count = make_signal(1500);
  auto changed_from = make_signal(1 << 30);
  TestApp app(component(list, ListProps{count, changed_from}));
  for (const int from : {1400, 40, 0}) {
    changed_from.set(from);
    count.set(count.peek() + 1);
    app.settle();
    EXPECT_EQ(app.html(), expected(count.peek(), from));
  }
  EXPECT_TRUE(app.dom().errors().empty());
}

}  // namespace chunked_children_test
}  // namespace tarno::reactive
