/*
 * Checks that re-rendering a list or a changed child updates the page with few edits and keeps
 * existing nodes and component state wherever keys match. The tests share one pattern: mount a
 * component that reads a signal, note node ids or the edit count, set the signal, call settle()
 * and compare. Fixed transitions pin down exact edit counts, a long random run compares the page
 * with a simple model, and a large list shows that the cost follows the change and not the list's
 * size.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using Keys = std::vector<std::string>;

struct ListProps {
  Signal<Keys> keys;
  bool operator==(const ListProps&) const = default;
};

Node keyed_list(Scope&, const ListProps& p) {
  std::vector<Node> items;
  // The key doubles as the visible text, which lets the tests recognise an item on the page by
  // what it shows.
  for (const auto& k : p.keys()) items.push_back(h("li").key(k).child(k));
  return h("ul").children(std::move(items));
}

std::vector<std::string> texts(const DomNode& parent) {
  std::vector<std::string> out;
  for (const DomNode* c : parent.children) out.push_back(c->text_content());
  return out;
}

// Relies on sibling texts being distinct; with duplicates the last one would overwrite the others.
// The map is ordered by text, so comparing two of them ignores the order on the page.
std::map<std::string, NodeId> ids_by_text(const DomNode& parent) {
  std::map<std::string, NodeId> out;
  for (const DomNode* c : parent.children) out[c->text_content()] = c->id;
  return out;
}

std::size_t count_prefix(const std::vector<std::string>& edits, std::string_view prefix) {
  return std::count_if(edits.begin(), edits.end(),
                       [&](const std::string& e) { return e.starts_with(prefix); });
}

struct Transition {
  const char* name;
  Keys before;
  Keys after;
  std::size_t moves;  // insert edits of kept nodes
};

class KeyedTransition : public ::testing::TestWithParam<Transition> {};

TEST_P(KeyedTransition, KeepsNodesOfKeptKeysAndEmitsOnlyWhatChanged) {
  const Transition& t = GetParam();
  auto keys = make_signal(t.before);
  TestApp app(component(keyed_list, ListProps{keys}));
  // Taken before the change, since these ids are the only proof that a node was kept and not
  // rebuilt with the same text.
  const auto before_ids = ids_by_text(*app.by_role("list"));
  const std::size_t mark = app.edit_count();

  keys.set(t.after);
  app.settle();

  const DomNode& list = *app.by_role("list");
  EXPECT_EQ(texts(list), t.after);
  std::size_t kept = 0;
  for (const auto& [text, id] : ids_by_text(list)) {
    if (before_ids.contains(text)) {
      EXPECT_EQ(id, before_ids.at(text)) << text << " was re-created";
      ++kept;
    }
  }
  const auto edits = app.edits_since(mark);
  // In the mixed case a, c and e are kept, so 2 items are added (x and y) and 2 removed (b and d).
  const std::size_t added = t.after.size() - kept;
  const std::size_t removed = t.before.size() - kept;
  EXPECT_EQ(count_prefix(edits, "create_element"), added);
  // Emptying the list clears it in one edit.
  const std::size_t cleared = count_prefix(edits, "clear_children") > 0 ? t.before.size() : 0;
  // A clear stands for the removal of every old item: in remove_all it contributes 2, the number
  // of items there were.
  EXPECT_EQ(count_prefix(edits, "remove") + cleared, removed);
  // For the mixed case this is 2 * 2 + 2 = 6: two inserts for each new item and one for each kept
  // item that moves.
  EXPECT_EQ(count_prefix(edits, "insert"), added * 2 + t.moves);  // text into li, li into ul
  EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty());
}

// The last number is the fewest kept items that must move, which is the kept count less the
// longest run already in the right relative order. In reverse that run has length 1, so 4 - 1 = 3;
// in swap_ends b and c stay put, so 4 - 2 = 2.
INSTANTIATE_TEST_SUITE_P(
    Lists, KeyedTransition,
    ::testing::Values(
        Transition{"append", {"a", "b"}, {"a", "b", "c"}, 0},
        Transition{"prepend", {"a", "b"}, {"z", "a", "b"}, 0},
        Transition{"insert_middle", {"a", "b"}, {"a", "m", "b"}, 0},
        Transition{"remove_middle", {"a", "b", "c"}, {"a", "c"}, 0},
        Transition{"remove_all", {"a", "b"}, {}, 0}, Transition{"from_empty", {}, {"a", "b"}, 0},
        Transition{"swap_ends", {"a", "b", "c", "d"}, {"d", "b", "c", "a"}, 2},
        Transition{"move_first_to_last", {"a", "b", "c", "d"}, {"b", "c", "d", "a"}, 1},
        Transition{"move_last_to_first", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, 1},
        Transition{"reverse", {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, 3},
        Transition{"replace_all", {"a", "b"}, {"c", "d"}, 0},
        Transition{"mixed", {"a", "b", "c", "d", "e"}, {"e", "x", "c", "a", "y"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- key changes remount ----

Node stateful(Scope& cx) {
  // The count lives in the component and is its visible text, so a remount shows up as a return to
  // 0.
  auto clicks = use_signal(cx, 0);
  return h("button")
      .on_click([clicks](const Event&) { clicks.set(clicks.peek() + 1); })
      .child(std::to_string(clicks()));
}

struct HolderProps {
  Signal<std::string> key;
  bool operator==(const HolderProps&) const = default;
};

Node holder(Scope&, const HolderProps& p) {
  return h("div").child(component(stateful, p.key()));
}

TEST(KeyedDiff, ChangingAComponentsKeyRemountsItWithFreshState) {
  auto key = make_signal(std::string("alice"));
  TestApp app(component(holder, HolderProps{key}));
  app.click(app.by_role("button"));
  app.click(app.by_role("button"));
  ASSERT_EQ(app.by_role("button")->text_content(), "2");
  const NodeId old_button = app.by_role("button")->id;

  // The component function is the same before and after, so the changed key is the only reason to
  // drop the old instance.
  key.set("bob");
  app.settle();

  EXPECT_EQ(app.by_role("button")->text_content(), "0");
  EXPECT_NE(app.by_role("button")->id, old_button);
  // The old button must be gone from the document, not merely detached from view.
  EXPECT_EQ(app.dom().node(old_button), nullptr);
}

struct SwapProps {
  Signal<bool> as_span;
  bool operator==(const SwapProps&) const = default;
};

Node swapping(Scope&, const SwapProps& p) {
  // The changing element sits between two texts, so a replacement put at the wrong end would show
  // in the HTML.
  return h("div").children(
      {"a", p.as_span() ? Node(h("span").child("b")) : Node(h("em").child("b")), "c"});
}

TEST(KeyedDiff, ChangingTheTagReplacesTheNodeInPlace) {
  auto as_span = make_signal(false);
  TestApp app(component(swapping, SwapProps{as_span}));
  as_span.set(true);
  app.settle();
  EXPECT_EQ(app.html(), "<div>a<span>b</span>c</div>");
  EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty());
}

// ---- with_key on every kind of node ----

struct KindsProps {
  Signal<bool> reversed;
  bool operator==(const KindsProps&) const = default;
};

Node keyed_kinds(Scope&, const KindsProps& p) {
  std::vector<Node> parts{
      with_key(text("t"), "text"),
      with_key(h("b").child("e"), "element"),
      with_key(fragment({h("i").child("f1"), h("i").child("f2")}), "fragment"),
      with_key(component(stateful), "component"),
      with_key(suspense(text("wait"), h("u").child("s")), "suspense"),
  };
  if (p.reversed()) std::reverse(parts.begin(), parts.end());
  return h("div").id("kinds").children(std::move(parts));
}

TEST(KeyedDiff, EveryKindOfNodeTakesAKeyAndKeepsItsNodesAndStateWhenMoved) {
  auto reversed = make_signal(false);
  TestApp app(component(keyed_kinds, KindsProps{reversed}));
  // Gives the component state to lose: a remount during the move would show 0 where 1 is expected.
  app.click(app.by_role("button"));
  ASSERT_EQ(app.html(),
            "<div id=\"kinds\">t<b>e</b><i>f1</i><i>f2</i><button>1</button><u>s</u></div>");
  const auto before = ids_by_text(*app.by_id("kinds"));

  reversed.set(true);
  app.settle();

  // The fragment moves as one unit, so f1 still comes before f2 although the parts around it are
  // reversed.
  EXPECT_EQ(app.html(),
            "<div id=\"kinds\"><u>s</u><button>1</button><i>f1</i><i>f2</i><b>e</b>t</div>");
  EXPECT_EQ(ids_by_text(*app.by_id("kinds")), before) << "a keyed node was re-created";
  EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty());
}

// ---- randomized: fragments of varying size inside keyed components ----

struct Item {
  std::string key;
  int count;  // how many <li> the item renders: 0, 1 or 2
  bool operator==(const Item&) const = default;
};

Node item_view(Scope&, const Item& item) {
  std::vector<Node> out;
  // A count of 0 renders no elements at all, so the item becomes an empty range that still has a
  // place among its neighbours.
  for (int i = 0; i < item.count; ++i)
    out.push_back(h("li").child(item.key + "." + std::to_string(i)));
  return fragment(std::move(out));
}

struct FuzzProps {
  Signal<std::vector<Item>> items;
  bool operator==(const FuzzProps&) const = default;
};

Node fuzz_list(Scope&, const FuzzProps& p) {
  std::vector<Node> rows;
  for (const auto& item : p.items()) rows.push_back(component(item_view, item, item.key));
  // A trailing sibling checks that the list's range stays in front of it.
  return h("ul").children({fragment(std::move(rows)), h("li").child("end")});
}

// The model the page is compared with: items in order, each giving count texts such as "k3.0" and
// "k3.1", then the trailing "end".
std::vector<std::string> expected_texts(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    for (int i = 0; i < item.count; ++i) out.push_back(item.key + "." + std::to_string(i));
  }
  out.push_back("end");
  return out;
}

TEST(KeyedDiff, RandomEditsOfNestedRangesKeepTheDocumentInOrder) {
  // The fixed seed lets a failing round be repeated with the same build.
  std::mt19937 rng(20240611);
  // Returns 0 to n - 1, so n must be at least 1. That is why picking an existing item is guarded
  // against an empty list, while insert positions use size + 1, which also allows the end.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // Only ever counts up, so keys stay unique and a removed key does not come back as a different
  // item.
  int next_key = 0;
  std::vector<Item> items;
  for (int i = 0; i < 8; ++i) items.push_back({"k" + std::to_string(next_key++), pick(3)});
  auto signal = make_signal(items);
  TestApp app(component(fuzz_list, FuzzProps{signal}));

  for (int round = 0; round < 300; ++round) {
    // One to four changes are gathered before a single render, so the diff has to handle inserts,
    // removals, moves and resizes together.
    const int ops = 1 + pick(4);
    for (int op = 0; op < ops; ++op) {
      switch (pick(4)) {
        case 0:
          items.insert(items.begin() + pick(static_cast<int>(items.size()) + 1),
                       {"k" + std::to_string(next_key++), pick(3)});
          break;
        case 1:
          if (!items.empty()) items.erase(items.begin() + pick(static_cast<int>(items.size())));
          break;
        case 2:
          if (items.size() > 1) {
            const int from = pick(static_cast<int>(items.size()));
            Item moved = items[from];
            items.erase(items.begin() + from);
            // The position is picked after the erase, from the shortened list, so the item may
            // land anywhere, including where it was.
            items.insert(items.begin() + pick(static_cast<int>(items.size()) + 1), moved);
          }
          break;
        case 3:
          if (!items.empty()) items[pick(static_cast<int>(items.size()))].count = pick(3);
          break;
      }
    }
    signal.set(items);
    app.settle();
    // Asserts instead of expecting, because once the page is out of order the later rounds would
    // only repeat the failure.
    ASSERT_EQ(texts(*app.by_role("list")), expected_texts(items)) << "round " << round;
    ASSERT_THAT(app.dom().errors(), ::testing::IsEmpty()) << "round " << round;
  }
}

}  // namespace
}  // namespace tarno::reactive

namespace tarno::reactive {
namespace {

// Compares by label and number, so after one number changes, the props of the other rows equal
// their former ones.
struct BigRowProps {
  std::string label;
  int value;
  bool operator==(const BigRowProps&) const = default;
};

Node big_row(Scope&, const BigRowProps& p) {
  return h("li").children({h("b").child(p.label), h("i").child(std::to_string(p.value))});
}

struct BigListProps {
  Signal<std::vector<int>> values;
  bool operator==(const BigListProps&) const = default;
};

Node big_list(Scope&, const BigListProps& p) {
  std::vector<Node> rows;
  for (std::size_t i = 0; i < p.values().size(); ++i) {
    // The index works as a key here because rows change their number but are not reordered,
    // inserted or removed.
    rows.push_back(component(big_row, BigRowProps{"row " + std::to_string(i), p.values()[i]},
                             std::to_string(i)));
  }
  return h("ul").children(std::move(rows));
}

TEST(KeyedDiff, OneRowChangeInTwoThousandRowsIsOneEdit) {
  auto values = make_signal(std::vector<int>(2000, 0));
  TestApp app(component(big_list, BigListProps{values}));
  const std::size_t mark = app.edit_count();

  values.update([](auto& v) { v[1234] = 7; });
  app.settle();

  const auto edits = app.edits_since(mark);
  // Both the list and the changed row render again, but the row's label and elements stay the
  // same, leaving only the text of its number to send.
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].substr(0, 8), "set_text");
  // The row's text is the label "row 1234" directly followed by the new number 7.
  EXPECT_EQ(app.by_role("list")->children[1234]->text_content(), "row 12347");
}

}  // namespace
}  // namespace tarno::reactive
