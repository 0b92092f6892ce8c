// Refs, ids, links, query strings and contexts whose value changes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The refs are handed to elements during the render and used later, by the click handlers and the
// bottom pin. The generated id ties the label to the input, which is how the test finds the input
// by its label.
Node search_box(Scope& cx) {
  auto input = use_ref(cx);
  auto log = use_ref(cx);
  const std::string id = use_id(cx, "search");
  use_bottom_pin(cx, log);
  return h("div").children(
      {h("label").attr("for", id).child("Search"), h("input").id(id).ref(input),
       h("button").on_click([&cx, input](const Event&) { focus(cx, input); }).child("Find"),
       h("button")
           .on_click(
               [&cx, input](const Event&) { scroll_into_view(cx, input, ScrollBlock::center); })
           .child("Show"),
       h("ol").ref(log)});
}

TEST(Refs, FocusScrollAndPinReachTheRefsElement) {
  TestApp app(component(search_box));
  const DomNode* input = app.by_label("Search");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->attr("id"), "search-1");

  app.click(app.by_role("button", "Find"));
  EXPECT_EQ(app.dom().focused(), input);

  app.click(app.by_role("button", "Show"));
  const ScriptCall* shown = app.dom().find_script("scrollIntoView");
  ASSERT_NE(shown, nullptr);
  // The argument is compared as text, so the order of its keys counts. It carries the node's id,
  // which shows that the ref was resolved to the real element.
  EXPECT_EQ(shown->arg, "{\"node\":" + std::to_string(input->id) + ",\"block\":\"center\"}");

  // The pin starts once, after the mount, on the list.
  std::size_t pins = 0;
  // Adds the result of the comparison as 0 or 1, which counts the scripts that contain the word.
  for (const auto& s : app.dom().scripts())
    pins += s.script.find("MutationObserver") != std::string::npos;
  EXPECT_EQ(pins, 1u);
  EXPECT_EQ(app.dom().find_script("MutationObserver")->arg,
            "{\"node\":" + std::to_string(app.by_role("list")->id) + ",\"slack\":24}");
}

TEST(Refs, AnUnmountedRefPointsNowhere) {
  // Made outside the component and passed in through the props, so the test can still ask it after
  // the element is gone.
  Ref kept;
  auto shown = make_signal(true);
  struct P {
    Ref ref;
    Signal<bool> shown;
    bool operator==(const P&) const = default;
  };
  // The unary plus turns the lambda, which captures nothing, into a plain function pointer.
  TestApp app(component(
      +[](Scope&, const P& p) { return when(p.shown(), h("p").ref(p.ref)); }, P{kept, shown}));
  EXPECT_EQ(kept.node(), app.dom().body().children[0]->id);
  shown.set(false);
  app.settle();
  EXPECT_FALSE(kept.mounted());
}

TEST(Ids, EveryInstanceGetsItsOwnStableId) {
  // A set grows only when an instance is given an id it did not have before. One entry after two
  // renders therefore means the id is stable.
  std::map<std::string, std::set<std::string>> seen;  // instance -> ids it got
  struct P {
    std::string name;
    std::map<std::string, std::set<std::string>>* seen;
    Signal<int> tick;
    bool operator==(const P&) const = default;
  };
  auto tick = make_signal(0);
  const auto fn = +[](Scope& cx, const P& p) {
    (*p.seen)[p.name].insert(use_id(cx));
    // Reading the tick makes both instances render again when it changes, which gives use_id a
    // second chance to differ.
    return text(std::to_string(p.tick()));
  };
  TestApp app(h("div").children(
      {component(fn, P{"a", &seen, tick}, "a"), component(fn, P{"b", &seen, tick}, "b")}));
  tick.set(1);
  app.settle();
  ASSERT_EQ(seen["a"].size(), 1u);
  ASSERT_EQ(seen["b"].size(), 1u);
  EXPECT_NE(*seen["a"].begin(), *seen["b"].begin());
}

TEST(Router, QueryStringsAreParsedAndDecoded) {
  // Both %20 and "+" decode to a space. "empty=" and "flag" give an empty value, the gap in "&&"
  // gives no entry, and the repeated x keeps both values in order. The broken escapes %zz and %4
  // stay as they are instead of failing the parse.
  EXPECT_THAT(parse_query("?q=a%20b+c&empty=&flag&&x=1&x=2&bad=%zz%4"),
              ElementsAre(Pair("q", "a b c"), Pair("empty", ""), Pair("flag", ""), Pair("x", "1"),
                          Pair("x", "2"), Pair("bad", "%zz%4")));
  const std::vector<std::string> patterns{"/search"};
  // The pattern is matched against the path alone, and the query ends at "#", so page is "2" and
  // not "2#top". The bytes C3 A9 are the UTF-8 form of é.
  auto m = match_route(patterns, "/search?q=caf%C3%A9&page=2#top");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->query_param("q"), "café");
  EXPECT_EQ(m->query_param("page"), "2");
  // A missing parameter is told apart from one that is present but empty.
  EXPECT_EQ(m->query_param("missing"), std::nullopt);
}

struct NavProps {
  Router router;
  bool operator==(const NavProps&) const = default;
};

Node nav(Scope&, const NavProps& p) {
  // The first call gets the router's path signal and the second reads it, so the component renders
  // again after a navigation.
  return h("nav").children({link(p.router, "/stations/7").cls("nav").child("Station 7"),
                            h("p").child(p.router.path()())});
}

TEST(Router, ALinkNavigatesInAppOnAPlainClickOnly) {
  Router router({"/", "/stations/:id"});
  TestApp app(component(nav, NavProps{router}));
  const DomNode* a = app.by_role("link", "Station 7");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->attr("href"), "/stations/7");

  // With Ctrl held the click is left to the browser: its default stands and the router's path does
  // not move.
  EXPECT_FALSE(app.click(a, {.ctrl = true}).default_prevented);
  EXPECT_EQ(router.path().peek(), "/");
  EXPECT_TRUE(app.click(a).default_prevented);
  EXPECT_EQ(app.by_text("/stations/7")->tag, "p");
  // If this click added an entry, one step back would still show "/stations/7" and the last check
  // would find more history.
  app.click(app.by_role("link", "Station 7"));  // the page it is on: no second entry
  ASSERT_TRUE(router.back());
  app.settle();
  EXPECT_EQ(app.by_text("/")->tag, "p");
  EXPECT_FALSE(router.can_go_back());
}

// ---- contexts whose value changes ----

struct ThemeValue {
  std::string name;
  bool operator==(const ThemeValue&) const = default;
};

Node themed_leaf(Scope& cx) {
  const ThemeValue* theme = use_context_value<ThemeValue>(cx);
  return h("i").child(theme ? theme->name : "none");
}

// Counts at namespace scope because the component takes no props to carry a pointer. The test has
// to reset it before mounting.
int middle_renders = 0;
Node middle(Scope&) {
  ++middle_renders;
  return h("b").child(component(themed_leaf));
}

struct ProviderProps {
  Signal<std::string> theme;
  bool operator==(const ProviderProps&) const = default;
};

Node provider(Scope& cx, const ProviderProps& p) {
  // Reading the signal here renders the provider again when the theme changes, and that render
  // supplies the new value.
  provide_context_value(cx, ThemeValue{p.theme()});
  return h("div").child(component(middle));
}

TEST(Contexts, AChangedValueReachesReadersPastUnchangedComponents) {
  middle_renders = 0;
  auto theme = make_signal(std::string("light"));
  TestApp app(component(provider, ProviderProps{theme}));
  EXPECT_EQ(app.html(), "<div><b><i>light</i></b></div>");
  theme.set("dark");
  app.settle();
  EXPECT_EQ(app.html(), "<div><b><i>dark</i></b></div>");
  // The component in between rendered at mount only, although the leaf below it shows "dark". The
  // change reaches the reader without passing through its parents.
  EXPECT_EQ(middle_renders, 1);
}

}  // namespace
}  // namespace tarno::reactive
