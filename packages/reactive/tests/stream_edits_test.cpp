// Streamed text grows by appends, and emptied elements are cleared in one edit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "reactive/hooks.hpp"
#include "reactive/page_json.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;

// Signals compare by identity, so these props stay equal while the text inside the signal changes;
// the component renders again because it reads the signal.
struct TextProps {
  Signal<std::string> text;
  bool operator==(const TextProps&) const = default;
};

Node text_message(Scope&, const TextProps& p) {
  return h("p").child(p.text());
}

TEST(StreamEdits, AGrowingTextIsAppendedAndOtherChangesReplaceIt) {
  auto text = make_signal(std::string("Hel"));
  TestApp app(component(text_message, TextProps{text}));
  // The body's first child is the paragraph, and its first child is the text node that the edits
  // address.
  const NodeId id = app.dom().body().children[0]->children[0]->id;
  const std::string n = std::to_string(id);

  // Marks the end of the edits so far, so that the mount's own edits stay out of the comparison.
  std::size_t mark = app.edit_count();
  text.set("Hello");
  app.settle();
  EXPECT_THAT(app.edits_since(mark), ElementsAre("append_text " + n + " \"lo\""));

  mark = app.edit_count();
  // "Help" does not begin with "Hello", so there is no tail to append and the whole text is sent.
  text.set("Help");
  app.settle();
  EXPECT_THAT(app.edits_since(mark), ElementsAre("set_text " + n + " \"Help\""));

  // An append never starts inside a character: "é" is two bytes.
  text.set("caf\xC3");
  app.settle();
  mark = app.edit_count();
  // Byte for byte the old text is a prefix of this one, but the tail would be the lone
  // continuation byte A9. The whole text is sent instead.
  text.set("caf\xC3\xA9");
  app.settle();
  EXPECT_THAT(app.edits_since(mark), ElementsAre("set_text " + n + " \"caf\xC3\xA9\""));
  EXPECT_EQ(app.html(), "<p>caf\xC3\xA9</p>");
  EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty());
}

struct StreamListProps {
  Signal<std::vector<std::string>> items;
  bool operator==(const StreamListProps&) const = default;
};

Node list(Scope&, const StreamListProps& p) {
  std::vector<Node> rows;
  // The item's text is its key, so a list must not repeat an item.
  for (const auto& item : p.items()) rows.push_back(h("li").key(item).child(item));
  return h("ul").children(std::move(rows));
}

TEST(StreamEdits, EmptyingAListIsOneClearEdit) {
  auto items = make_signal(std::vector<std::string>{"a", "b", "c"});
  TestApp app(component(list, StreamListProps{items}));
  const std::string ul = std::to_string(app.dom().body().children[0]->id);
  const std::size_t mark = app.edit_count();
  items.set({});
  app.settle();
  // Three rows go in one edit that names only their parent.
  EXPECT_THAT(app.edits_since(mark), ElementsAre("clear_children " + ul));
  EXPECT_EQ(app.html(), "<ul></ul>");
  // Filling the list again shows that the cleared rows are forgotten and new ones can be added to
  // the same element.
  items.set({"d"});
  app.settle();
  EXPECT_EQ(app.html(), "<ul><li>d</li></ul>");
  EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty());
}

struct SwitchProps {
  Signal<bool> raw;
  bool operator==(const SwitchProps&) const = default;
};

// Both branches return a div at the same place, so the element and its id survive the switch and
// only its content changes.
Node switcher(Scope&, const SwitchProps& p) {
  if (p.raw()) return h("div").inner_html(SafeHtml::trusted("<b>done</b>"));
  return h("div").children({h("span").child("1"), h("span").child("2")});
}

TEST(StreamEdits, InnerHtmlReplacesChildrenWithoutRemovingEachOne) {
  auto raw = make_signal(false);
  TestApp app(component(switcher, SwitchProps{raw}));
  const std::string div = std::to_string(app.dom().body().children[0]->id);
  const std::size_t mark = app.edit_count();
  raw.set(true);
  app.settle();
  EXPECT_THAT(app.edits_since(mark), ElementsAre("set_inner_html " + div + " \"<b>done</b>\""));
  // Going back must also remove the raw markup, which was never built from child nodes; the output
  // below holds just the two spans.
  raw.set(false);
  app.settle();
  EXPECT_EQ(app.html(), "<div><span>1</span><span>2</span></div>");
  EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty());
}

TEST(StreamEdits, TheNewEditsHaveAJsonForm) {
  const std::vector<Edit> batch{edit::AppendText{7, "lo"}, edit::ClearChildren{8}};
  const auto text = batch_to_json(batch);
  ASSERT_TRUE(text);
  // Both sides are parsed before comparing, so key order and spacing do not matter.
  EXPECT_EQ(nlohmann::json::parse(*text), nlohmann::json::parse(R"([
    {"op":"append_text","id":7,"text":"lo"},{"op":"clear_children","id":8}])"));
}

}  // namespace
}  // namespace tarno::reactive
