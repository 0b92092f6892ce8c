/*
 * Checks how events travel between the in-memory page and component handlers, and how listeners
 * follow renders. Components read signals while rendering; a test changes a signal or sends an
 * event, then looks at the page, the recorded edits or the values the handlers stored. A signal
 * set directly by a test needs settle() before the page is checked, whereas the checks after
 * click, keydown and type follow at once. Policies that cancel an event's default action are
 * tested both as plain functions and as data attached to a listener.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct PolicyCase {
  const char* name;
  DefaultPolicy policy;
  Event event;
  bool prevented;
};

class DefaultPolicies : public ::testing::TestWithParam<PolicyCase> {};

// No app is mounted: the decision needs nothing but the policy and the event, so no handler takes
// part in it.
TEST_P(DefaultPolicies, DecideFromTheEventAlone) {
  EXPECT_EQ(prevents_default(GetParam().policy, GetParam().event), GetParam().prevented);
}

// Key names must match exactly, so "enter" is not covered by "Enter". The middle click carries no
// modifier and is turned down only for its button number 1, while the meta and shift clicks fail
// on the modifier alone.
INSTANTIATE_TEST_SUITE_P(
    Events, DefaultPolicies,
    ::testing::Values(
        PolicyCase{"never", prevent::never(), click_event(), false},
        PolicyCase{"always", prevent::always(), submit_event(), true},
        PolicyCase{"listed_key", prevent::keys({"ArrowDown", "Enter"}), keydown_event("Enter"),
                   true},
        PolicyCase{"unlisted_key", prevent::keys({"ArrowDown", "Enter"}), keydown_event("Tab"),
                   false},
        PolicyCase{"key_case_matters", prevent::keys({"Enter"}), keydown_event("enter"), false},
        PolicyCase{"plain_click", prevent::unmodified_primary_click(), click_event(), true},
        PolicyCase{"meta_click", prevent::unmodified_primary_click(), click_event({.meta = true}),
                   false},
        PolicyCase{"shift_click", prevent::unmodified_primary_click(), click_event({.shift = true}),
                   false},
        PolicyCase{"middle_click", prevent::unmodified_primary_click(), click_event({}, 1), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Events, ClicksBubbleToListeningAncestorsButFocusDoesNot) {
  std::vector<std::string> seen;
  auto log = [&seen](std::string what) {
    // The label is copied because it is a parameter of the outer lambda and is gone once the
    // handler runs; seen is shared by reference and outlives the app.
    return [&seen, what](const Event& e) {
      seen.push_back(what + " " + std::string(event_name(e.type)));
    };
  };
  TestApp app(h("div")
                  .on_click(log("div"))
                  .on_focus(log("div"))
                  .child(h("button").on_click(log("button")).child(h("span").child("press"))));

  // The span has no listener of its own, so both entries come from bubbling, innermost first. The
  // focus that follows lands on the button, where only the div listens for it, and must add
  // nothing to the list.
  app.click(app.by_text("press"));
  app.focus(app.by_role("button"));

  EXPECT_THAT(seen, ElementsAre("button click", "div click"));
}

struct KeyProps {
  Signal<int> rows;
  Signal<int> selected;
  bool operator==(const KeyProps&) const = default;
};

// Enter is cancelled only while there is something to pick, as a list
// with keyboard navigation would do.
Node picker(Scope&, const KeyProps& p) {
  const int rows = p.rows();
  std::vector<std::string> keys{"ArrowDown"};
  if (rows > 0) keys.push_back("Enter");
  return h("input").on_keydown(
      [p, rows](const Event& e) {
        // Uses the row count captured at render time and stops at the last row. With four rows,
        // four presses from 0 give 1, 2, 3 and 3.
        if (e.key == "ArrowDown") p.selected.set(std::min(p.selected.peek() + 1, rows - 1));
      },
      prevent::keys(keys));
}

TEST(Events, APolicyChangeIsSentAgainButANewHandlerAloneIsNot) {
  auto rows = make_signal(0);
  auto selected = make_signal(0);
  TestApp app(component(picker, KeyProps{rows, selected}));
  // With no rows the policy lists only ArrowDown, so Enter keeps its default action.
  EXPECT_FALSE(app.keydown(app.by_role("textbox"), "Enter").default_prevented);

  std::size_t mark = app.edit_count();
  rows.set(3);
  app.settle();
  EXPECT_THAT(app.edits_since(mark), ElementsAre(::testing::HasSubstr("keys:ArrowDown,Enter")));
  EXPECT_TRUE(app.keydown(app.by_role("textbox"), "Enter").default_prevented);

  mark = app.edit_count();
  // No edit may result, yet the new closure must be the one that runs: the handler from the render
  // with three rows would stop at 2, not 3.
  rows.set(4);  // a new closure, the same policy
  app.settle();
  EXPECT_THAT(app.edits_since(mark), IsEmpty());
  app.keydown(app.by_role("textbox"), "ArrowDown");
  app.keydown(app.by_role("textbox"), "ArrowDown");
  app.keydown(app.by_role("textbox"), "ArrowDown");
  app.keydown(app.by_role("textbox"), "ArrowDown");
  EXPECT_EQ(selected.peek(), 3);  // the latest handler saw four rows
}

TEST(Events, RemovedHandlersStopListening) {
  auto on = make_signal(true);
  struct P {
    Signal<bool> on;
    bool operator==(const P& o) const { return on == o.on; }
  };
  // The unary plus turns the captureless lambda into a plain function pointer, the same form as
  // the named view functions.
  auto view = +[](Scope&, const P& p) -> Node {
    El b = h("button");
    // The handler is attached only while on is true, so the second render describes a button
    // without one and the listener has to be taken off the existing element.
    if (p.on()) b.on_click([](const Event&) {});
    return b;
  };
  TestApp app(component(view, P{on}));
  EXPECT_TRUE(app.by_role("button")->listens(EventType::click));
  on.set(false);
  app.settle();
  EXPECT_FALSE(app.by_role("button")->listens(EventType::click));
  EXPECT_FALSE(app.click(app.by_role("button")).handled);
}

TEST(Events, InputEventsCarryTheValueAndKeydownTheModifiers) {
  std::vector<Event> got;
  TestApp app(h("input")
                  .on_input([&](const Event& e) { got.push_back(e); })
                  .on_keydown([&](const Event& e) { got.push_back(e); }));
  app.type(app.by_role("textbox"), "héllo");
  app.keydown(app.by_role("textbox"), "k", Modifiers{.ctrl = true});
  ASSERT_EQ(got.size(), 2u);
  Event typed = input_event("héllo");
  Event pressed = keydown_event("k", Modifiers{.ctrl = true});
  // Events built by hand do not name the element they were sent to, so the target is filled in
  // before comparing whole events.
  typed.target = pressed.target = app.by_role("textbox")->id;
  EXPECT_EQ(got[0], typed);
  EXPECT_EQ(got[1], pressed);
}

}  // namespace
}  // namespace tarno::reactive

namespace tarno::reactive {
namespace {

struct CodeProps {
  Signal<std::string> code;
  bool operator==(const CodeProps&) const = default;
};

// Accepts digits only: anything else typed is overwritten on the next render.
Node code_field(Scope&, const CodeProps& p) {
  return h("input").value(p.code()).on_input([p](const Event& e) {
    // An empty value contains no offending character and is accepted, so the field can be cleared.
    if (e.value.find_first_not_of("0123456789") == std::string::npos) {
      p.code.set(e.value);
    } else {
      p.code.notify();  // the value did not change: re-render to put it back
    }
  });
}

TEST(Events, ControlledInputsAreRewrittenFromStateOnEveryRender) {
  auto code = make_signal(std::string("12"));
  TestApp app(component(code_field, CodeProps{code}));
  app.type(app.by_role("textbox"), "123");
  EXPECT_EQ(app.by_role("textbox")->value(), "123");

  // The x at position 3 is refused, so code stays "123". The field holds "123x" by then, and only
  // a render that writes the value again, though the state is unchanged, restores it.
  app.type(app.by_role("textbox"), "123x");
  EXPECT_EQ(code.peek(), "123");
  EXPECT_EQ(app.by_role("textbox")->value(), "123");
}

}  // namespace
}  // namespace tarno::reactive
