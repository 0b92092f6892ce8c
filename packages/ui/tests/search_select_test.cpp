// The search select by keyboard and pointer.

#include "ui/console/search_select.hpp"

#include <gtest/gtest.h>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui::console {
namespace search_select_test {

using namespace tarno::reactive;

// `picked` points to the fixture's vector, so picks can be read from outside the component.
// Equality compares that address, not the contents.
struct HostProps {
  std::vector<SearchOption> options;
  std::vector<std::string>* picked;
  std::string initial;
  bool operator==(const HostProps&) const = default;
};

// Owns the value, as callers do.
Node host(Scope& cx, const HostProps& p) {
  // `initial` only seeds the signal. After that the value changes through on_select, so a pick
  // comes back to the select as its new value.
  auto value = use_signal(cx, p.initial);
  auto on_select = use_callback<std::string>(cx, [value, picked = p.picked](std::string v) {
    // Records a copy first, because the next line moves the string away.
    picked->push_back(v);
    value.set(std::move(v));
  });
  SearchSelectProps props;
  props.value = value();
  props.options = p.options;
  props.on_select = on_select;
  props.placeholder = "Choose";
  props.aria_label = "Reason";
  // The controls on either side give Tab and Shift+Tab somewhere to come from and go to.
  return h("div").children({h("input").id("before").attr("aria-label", "Before"),
                            SearchSelect(std::move(props)),
                            h("button").id("after").attr("type", "button").child("After")});
}

SearchOption disabled(std::string v, std::string l) {
  auto o = SearchOption::make(std::move(v), std::move(l));
  o.disabled = true;
  return o;
}

// `picked` is declared before `app` and so outlives it, which the pointer in HostProps needs. It
// is not emptied by mount, so a test that mounts repeatedly has to clear it.
struct SearchSelectTest : ::testing::Test {
  std::vector<std::string> picked;
  std::vector<SearchOption> options{SearchOption::make("fr", "French"),
                                    SearchOption::make("de", "German"),
                                    SearchOption::make("nl", "Dutch")};
  std::unique_ptr<TestApp> app;
  void mount(std::vector<SearchOption> opts, std::string initial = {}) {
    app = std::make_unique<TestApp>(component(host, HostProps{std::move(opts), &picked, initial}));
  }
  // Looked up anew on each call, since mount replaces the app and a kept pointer would belong to
  // the old one.
  const DomNode* input() { return app->by_role("combobox", "Reason"); }
  // Returns the labels of all options with the highlight class, so a test also notices when two
  // are lit at once. It looks at four ids, as many as the longest list mounted here.
  std::vector<std::string> highlighted() {
    std::vector<std::string> out;
    for (const char* id : {"-option-0", "-option-1", "-option-2", "-option-3"}) {
      const auto* n = app->by_id(combo_id() + id);
      if (n && n->has_class("hl")) out.push_back(n->text_content());
    }
    return out;
  }
  // The id sits on the input's parent, and the option ids are built from it. The input has to be
  // present, as its pointer is used unchecked.
  std::string combo_id() { return input()->parent->attr("id").value_or(""); }
};

// Focus swaps the chosen label for an empty query, and a pick puts a label back. With two matches
// left the last index is 1, so ArrowDown stays there and Enter picks German.
TEST_F(SearchSelectTest, KeyboardFiltersMovesAndPicks) {
  mount(options, "nl");
  EXPECT_EQ(input()->value(), "Dutch");
  EXPECT_EQ(input()->attr("aria-expanded"), "false");
  app->focus(input());
  EXPECT_EQ(input()->attr("aria-expanded"), "true");
  EXPECT_EQ(input()->value(), "");
  EXPECT_EQ(input()->attr("placeholder"), "Search…");
  app->type(input(), "E");  // matches "French" and "German" by label, case-insensitively
  EXPECT_NE(app->by_role("option", "French"), nullptr);
  EXPECT_EQ(app->by_role("option", "Dutch"), nullptr);
  EXPECT_TRUE(app->keydown(input(), "ArrowDown").default_prevented);
  EXPECT_TRUE(app->keydown(input(), "ArrowDown").default_prevented);  // no wrap-around
  EXPECT_EQ(input()->attr("aria-activedescendant"), combo_id() + "-option-1");
  EXPECT_TRUE(app->keydown(input(), "Enter").default_prevented);
  EXPECT_EQ(picked, std::vector<std::string>{"de"});
  EXPECT_EQ(input()->attr("aria-expanded"), "false");
  EXPECT_EQ(input()->value(), "German");
}

// Escape closes the list but, like Tab and plain letters, keeps its default action. Only keys the
// box uses up, such as the arrows and Enter in the open list, are prevented.
TEST_F(SearchSelectTest, EscapeClosesAndOtherKeysAreLeftToTheInput) {
  mount(options);
  app->focus(input());
  const auto esc = app->keydown(input(), "Escape");
  EXPECT_FALSE(esc.default_prevented);
  EXPECT_EQ(input()->attr("aria-expanded"), "false");
  EXPECT_FALSE(app->keydown(input(), "Tab").default_prevented);
  EXPECT_FALSE(app->keydown(input(), "a").default_prevented);
  // Typing while closed changes the query, not the shown text.
  app->type(input(), "zz");
  EXPECT_EQ(input()->value(), "");
  EXPECT_EQ(input()->attr("placeholder"), "Choose");
}

// With no option left there is nothing for aria-activedescendant to point to, so the attribute
// must be gone, and ArrowDown and Enter must cope with an empty list.
TEST_F(SearchSelectTest, NoMatchesShowsTheEmptyTextAndPicksNothing) {
  mount(options);
  app->focus(input());
  app->type(input(), "xyz");
  EXPECT_NE(app->by_text("No matches."), nullptr);
  EXPECT_FALSE(input()->has_attr("aria-activedescendant"));
  app->keydown(input(), "ArrowDown");
  app->keydown(input(), "Enter");
  EXPECT_TRUE(picked.empty());
}

// The highlight starts on Beta, the first enabled option. ArrowUp finds only the disabled Alpha
// and stays, and the second ArrowDown stays on Gamma because Delta is disabled.
TEST_F(SearchSelectTest, DisabledOptionsAreSkipped) {
  mount({disabled("a", "Alpha"), SearchOption::make("b", "Beta"), SearchOption::make("c", "Gamma"),
         disabled("d", "Delta")});
  app->focus(input());
  EXPECT_EQ(highlighted(), std::vector<std::string>{"Beta"});
  app->keydown(input(), "ArrowUp");
  EXPECT_EQ(highlighted(), std::vector<std::string>{"Beta"});
  app->keydown(input(), "ArrowDown");
  app->keydown(input(), "ArrowDown");
  EXPECT_EQ(highlighted(), std::vector<std::string>{"Gamma"});
}

TEST_F(SearchSelectTest, PointerPickKeepsTheFocusAndCallsOnce) {
  mount(options);
  app->click(input());
  EXPECT_EQ(input()->attr("aria-expanded"), "true");
  // The pick happens on mousedown. In a browser the default action of mousedown moves the focus,
  // so preventing it keeps the focus in the input.
  const auto r = app->mousedown(app->by_role("option", "Dutch"));
  EXPECT_TRUE(r.default_prevented);
  EXPECT_EQ(picked, std::vector<std::string>{"nl"});
  EXPECT_EQ(input()->attr("aria-expanded"), "false");
  EXPECT_EQ(input()->value(), "Dutch");
}

// Tab goes through the box as through one control: its options are reached with the arrows,
// never with Tab, so the focus is never on an option that closing the list takes away.
TEST_F(SearchSelectTest, TabEntersAndLeavesTheBoxAsOneControl) {
  mount(options, "de");
  // Names the focused element by its id, or by its role if it has none. The input is expected to
  // have no id and so reads as "combobox".
  const auto focused_id = [&] {
    const DomNode* f = app->dom().focused();
    return f ? f->attr("id").value_or(f->attr("role").value_or("?")) : std::string("nothing");
  };
  app->focus(app->by_id("before"));
  app->tab();
  EXPECT_EQ(focused_id(), "combobox");
  EXPECT_EQ(input()->attr("aria-expanded"), "true");
  for (const DomNode* option : app->dom().by_role("listbox")->children)
    EXPECT_EQ(option->attr("tabindex"), "-1") << option->outer_html();
  // The option the arrows reached is marked for its ring, the chosen one too, where they start.
  const auto marked = [&] {
    std::vector<std::string> out;
    for (const DomNode* option : app->dom().by_role("listbox")->children)
      if (option->has_attr("data-active")) out.push_back(option->text_content());
    return out;
  };
  EXPECT_EQ(marked(), std::vector<std::string>{"German"});
  // The list may scroll: opening it brings the chosen option into its sight, an arrow the
  // option reached.
  const auto shown = [&] {
    const ScriptCall* call = app->dom().find_script("scrollIntoView");
    return call ? call->arg : std::string("none");
  };
  EXPECT_EQ(shown(), R"({"id":")" + combo_id() + R"(-option-1"})");
  // German is at index 1, so one arrow leads to Dutch at index 2. The active option, the mark and
  // the scrolling must all move together.
  app->keydown(input(), "ArrowDown");
  EXPECT_EQ(input()->attr("aria-activedescendant"), combo_id() + "-option-2");
  EXPECT_EQ(marked(), std::vector<std::string>{"Dutch"});
  EXPECT_EQ(shown(), R"({"id":")" + combo_id() + R"(-option-2"})");
  app->tab();
  EXPECT_EQ(focused_id(), "after");
  EXPECT_EQ(input()->attr("aria-expanded"), "false");
  EXPECT_TRUE(picked.empty());  // leaving is not choosing
  EXPECT_EQ(input()->value(), "German");
  // Going backwards, the box is again a single stop: one step enters it from "after" and the next
  // leaves it for "before".
  app->tab(true);
  EXPECT_EQ(focused_id(), "combobox");
  app->tab(true);
  EXPECT_EQ(focused_id(), "before");
  EXPECT_EQ(input()->attr("aria-expanded"), "false");
}

// The highlight is seen only in the open list: entering the box starts on the chosen option, and
// with the list closed no key changes what Enter picks, so Enter keeps the choice. Each case
// enters the box with Shift+Tab, as from the control after it; "type:" types its text.
TEST_F(SearchSelectTest, OnlyTheOpenListsHighlightIsPicked) {
  struct Case {
    const char* what;
    std::string initial;
    std::vector<std::string> keys;
    std::vector<std::string> picked;
    std::string shown;
  };
  // `keys` are pressed in order after entering the box. Enter on the choice itself still reports
  // "de", while the rows with Escape expect no call at all, even where an arrow had moved the
  // highlight before the list closed.
  const std::vector<Case> cases{
      {"Enter at once keeps the choice", "de", {"Enter"}, {"de"}, "German"},
      {"an arrow moves on from the choice", "de", {"ArrowDown", "Enter"}, {"nl"}, "Dutch"},
      {"and back from it", "de", {"ArrowUp", "Enter"}, {"fr"}, "French"},
      {"closed, Enter", "de", {"Escape", "Enter"}, {}, "German"},
      {"closed, arrows, Enter", "de", {"Escape", "ArrowDown", "ArrowDown", "Enter"}, {}, "German"},
      {"closed, up, Enter", "nl", {"Escape", "ArrowUp", "Enter"}, {}, "Dutch"},
      {"closed, typing, Enter", "de", {"Escape", "type:Dutch", "Enter"}, {}, "German"},
      {"nothing chosen, closed, Enter", "", {"Escape", "ArrowDown", "Enter"}, {}, ""},
      {"moved, closed, Enter", "de", {"ArrowDown", "Escape", "Enter"}, {}, "German"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The vector is shared by all rows, so picks of the row before would otherwise count for this
    // one.
    picked.clear();
    mount(options, c.initial);
    app->focus(app->by_id("after"));
    app->tab(true);
    // Stops the whole test if the focus is elsewhere, since the keys below would then prove
    // nothing about entering by Shift+Tab.
    ASSERT_EQ(app->dom().focused(), input());
    std::size_t chosen = 0;
    while (chosen < options.size() && options[chosen].value != c.initial) ++chosen;
    // The highlight starts on the first option when nothing is chosen: "de" gives index 1, while
    // an empty value matches no option and falls back to 0.
    if (chosen == options.size()) chosen = 0;
    EXPECT_EQ(input()->attr("aria-activedescendant"),
              combo_id() + "-option-" + std::to_string(chosen));
    for (const auto& key : c.keys) {
      if (key.starts_with("type:"))
        app->type(input(), key.substr(5));
      else
        app->keydown(input(), key);
    }
    // Each row ends with the list closed, by Enter or by an earlier Escape, and with a chosen
    // label or nothing in the input, never the typed query.
    EXPECT_EQ(picked, c.picked);
    EXPECT_EQ(input()->attr("aria-expanded"), "false");
    EXPECT_EQ(input()->value(), c.shown);
  }
}

// The id must survive the render caused by focus, because the option ids and aria-activedescendant
// are built on it.
TEST_F(SearchSelectTest, IdsComeFromOneCounterAndStay) {
  mount(options);
  const std::string first = combo_id();
  app->focus(input());
  EXPECT_EQ(combo_id(), first);
  mount(options);
  // Takes the number after the prefix. Only the difference is compared, as other tests in the same
  // process may already have used up numbers.
  const auto n = [](const std::string& id) {
    return std::stoul(id.substr(std::string("tarno-combo-").size()));
  };
  // The second mount is a new app with one select, so a step of exactly 1 shows that the counter
  // is shared between apps and that a later render takes no new number.
  EXPECT_EQ(n(combo_id()), n(first) + 1);
}

}  // namespace search_select_test
}  // namespace tarno::ui::console
