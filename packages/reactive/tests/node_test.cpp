// View nodes hold their text and children in their own block and are shared by reference: what
// a node shows must not depend on its size, on copies of it, or on what happens to the builder
// or the node it was made from.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

struct TextCase {
  const char* name;
  std::string text;
};

class NodeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NodeText, ShowsEveryByteWhateverItsLength) {
  const std::string& text = GetParam().text;
  const Node node = h("p").children({text, Node(text), with_key(Node(text), "k")});
  const Node copy = node;  // a second reference to the same data
  TestApp app(copy);
  const DomNode* p = app.dom().body().children.at(0);
  ASSERT_EQ(p->children.size(), 3u);
  for (const DomNode* t : p->children) EXPECT_EQ(t->text, text);
  EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lengths, NodeText,
                         ::testing::Values(TextCase{"empty", ""}, TextCase{"one_byte", "a"},
                                           TextCase{"past_the_inline_string", std::string(40, 'x')},
                                           TextCase{"long", std::string(100'000, 'y')},
                                           TextCase{"utf8", "Zürich → 東京 🚀"},
                                           TextCase{"nul_inside", std::string("a\0b", 3)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Node, FragmentsOfAnySizeKeepTheirChildrenInOrder) {
  for (const std::size_t n : {0u, 1u, 2u, 1000u}) {
    std::vector<Node> items;
    std::string items_html;
    for (std::size_t i = 0; i < n; ++i) {
      items.push_back(h("i").child(std::to_string(i)));
      items_html += "<i>" + std::to_string(i) + "</i>";
    }
    const Node list = fragment(std::move(items));
    TestApp app(h("div").children({list, with_key(list, "again"), h("b").child("end")}));
    EXPECT_EQ(app.html(), "<div>" + items_html + items_html + "<b>end</b></div>") << n;
  }
}

TEST(Node, ANodeMadeFromABuilderOrRekeyedIsUnchangedByWhatFollows) {
  El builder = h("p").cls("first").child("one");
  const Node copied = builder;  // copies the element so far
  builder.cls("second").child("two");
  const Node plain = h("span").child("x");
  const Node keyed = with_key(plain, "k");

  EXPECT_EQ(copied.data()->element().children.size(), 1u);
  EXPECT_EQ(copied.data()->element().attributes.front().second, "first");
  EXPECT_EQ(plain.data()->key(), "");
  EXPECT_EQ(keyed.data()->key(), "k");
  EXPECT_NE(plain, keyed);
  TestApp app(h("div").children({copied, Node(std::move(builder)), plain, keyed}));
  EXPECT_EQ(app.html(),
            "<div><p class=\"first\">one</p><p class=\"second\">onetwo</p>"
            "<span>x</span><span>x</span></div>");
}

}  // namespace
}  // namespace tarno::reactive
