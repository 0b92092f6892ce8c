/*
 * Pins down when a component renders again, which context it sees and how its hooks must be
 * called. A parent passes props that hold plain values, a callback and a node, and the child
 * counts its renders through a pointer in those props. Signals are changed from outside, and
 * settle() then runs the pending renders before the counts are read. The context tests compare
 * readers below and beside a provider, and a death test changes the hook order between renders.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

// The defaulted comparison decides whether the child may be skipped. The counter is compared as a
// pointer, so counting does not itself make the props differ.
struct ChildProps {
  std::string label;
  Callback<> on_press;
  Node extra;
  int* renders;
  bool operator==(const ChildProps&) const = default;
};

Node child(Scope& cx, const ChildProps& p) {
  ++*p.renders;
  auto local = use_signal(cx, 0);
  return h("button")
      .on_click([p, local](const Event&) {
        local.set(local.peek() + 1);
        p.on_press();
      })
      .children({p.label + ":" + std::to_string(local()), p.extra});
}

// Names the one prop that the parent makes different when it renders again.
enum class Pass { same_everything, new_label, fresh_callback, fresh_extra_node };

struct ParentProps {
  Signal<int> tick;
  Pass pass;
  int* child_renders;
  bool operator==(const ParentProps&) const = default;
};

Node prop_parent(Scope& cx, const ParentProps& p) {
  // Reading the signal during the render ties the parent to it, so a tick renders the parent again
  // even in the passes that do not use the value.
  const int tick = p.tick();
  auto presses = use_signal(cx, 0);
  // use_callback hands back the same identity on later renders, which a newly made Callback would
  // not.
  auto stable = use_callback<>(cx, [presses] { presses.set(presses.peek() + 1); });
  // Being static, this is one node shared by all renders. A new h("i") looks the same but has
  // another identity, which is what the fresh_extra_node pass relies on.
  static const Node shared_extra = h("i");
  ChildProps props{"hi", stable, shared_extra, p.child_renders};
  if (p.pass == Pass::new_label) props.label = "hi" + std::to_string(tick);
  if (p.pass == Pass::fresh_callback) props.on_press = Callback<>([] {});
  if (p.pass == Pass::fresh_extra_node) props.extra = h("i");
  return h("div").children({h("span").child(std::to_string(presses())), component(child, props)});
}

struct SkipCase {
  const char* name;
  Pass pass;
  int renders_after_parent_rerender;
};

class PropsEquality : public ::testing::TestWithParam<SkipCase> {};

TEST_P(PropsEquality, ParentRerenderReRendersTheChildOnlyWhenPropsDiffer) {
  int renders = 0;
  auto tick = make_signal(0);
  TestApp app(component(prop_parent, ParentProps{tick, GetParam().pass, &renders}));
  // The mount counts as the first render, so a final count of 1 means the child was skipped and 2
  // that it ran again.
  ASSERT_EQ(renders, 1);
  tick.set(1);
  app.settle();
  EXPECT_EQ(renders, GetParam().renders_after_parent_rerender);
}

INSTANTIATE_TEST_SUITE_P(
    Props, PropsEquality,
    ::testing::Values(SkipCase{"equal_values_and_identities", Pass::same_everything, 1},
                      SkipCase{"changed_value", Pass::new_label, 2},
                      SkipCase{"new_callback_identity", Pass::fresh_callback, 2},
                      SkipCase{"new_child_node_identity", Pass::fresh_extra_node, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Props, ChildWithEqualPropsStillRendersItsOwnStateChangeOnce) {
  int renders = 0;
  auto tick = make_signal(0);
  TestApp app(component(prop_parent, ParentProps{tick, Pass::same_everything, &renders}));

  // One click dirties both: the child's own state and, through the stable
  // callback, the parent's.
  app.click(app.by_role("button"));

  EXPECT_EQ(app.html(), "<div><span>1</span><button>hi:1<i></i></button></div>");
  // One render at mount and one for the click. The parent's rerender must not add a third,
  // although it happens in the same click.
  EXPECT_EQ(renders, 2);
}

// ---- context ----

struct Lang {
  std::string code;
};

Node reader(Scope& cx) {
  // The pointer is null when no provider stands above the component.
  const Lang* lang = use_context<Lang>(cx);
  return h("b").child(lang ? lang->code : "none");
}

Node inner_provider(Scope& cx) {
  provide_context(cx, Lang{"fr"});
  return component(reader);
}

Node outer_provider(Scope& cx) {
  provide_context(cx, Lang{"en"});
  return h("div").children({component(reader), component(inner_provider)});
}

TEST(Context, NearestProviderWinsAndAbsentContextIsNull) {
  // The last reader stands beside the outer provider, not below it, so it gets "none". The inner
  // provider hides "en" from its own subtree only.
  TestApp app(h("main").children({component(outer_provider), component(reader)}));
  EXPECT_EQ(app.html(), "<main><div><b>en</b><b>fr</b></div><b>none</b></main>");
}

// ---- hook order ----

struct FlipProps {
  Signal<bool> flip;
  bool operator==(const FlipProps&) const = default;
};

// With flip off, the first hook holds an int. Once it is on, the first hook asks for a string, so
// the slots no longer line up with the earlier render.
Node conditional_hooks(Scope& cx, const FlipProps& p) {
  if (p.flip()) use_signal(cx, std::string());
  use_signal(cx, 0);
  return Node();
}

TEST(HooksDeathTest, ChangingTheHookOrderStopsTheProgram) {
  // In this style the test program is started anew for the child process, which then runs the
  // statement, instead of forking in the middle of the test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto flip = make_signal(false);
        TestApp app(component(conditional_hooks, FlipProps{flip}));
        flip.set(true);
        app.settle();
      },
      "hooks called out of order");
}

}  // namespace
}  // namespace tarno::reactive
