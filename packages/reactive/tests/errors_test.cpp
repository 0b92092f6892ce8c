// An exception in component code is contained: the nearest error boundary
// shows its fallback, and the engine keeps rendering.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

// The place bomb throws from. Once armed, render, effect, task and timer fail without user input,
// while handler and memo wait for a click on Go.
enum class Where { render, handler, effect, task, timer, memo };

struct BombProps {
  Where where;
  Signal<bool> armed;
  bool operator==(const BombProps&) const = default;
};

Node bomb(Scope& cx, const BombProps& p) {
  auto clicks = use_signal(cx, 0);
  // Read in every variant, even where the value is ignored. The render case relies on this read:
  // setting armed later has to render the component again.
  const bool armed = p.armed();
  if (p.where == Where::render && armed) throw std::runtime_error("render failed");
  if (p.where == Where::effect) {
    use_effect(cx, [armed] {
      if (armed) throw std::runtime_error("effect failed");
    });
  }
  if (p.where == Where::task && armed) {
    use_effect(cx, [&cx] {
      // The future is ready from the start, but the throw sits in the callback that takes its
      // result, not in the effect body.
      spawn(cx, ready_future(1), [](int) { throw std::runtime_error("task failed"); });
    });
  }
  if (p.where == Where::timer && armed) {
    use_timeout(cx, Milliseconds(10), [] { throw std::runtime_error("timer failed"); });
  }
  // Depends on clicks rather than armed. The first render computes it at 0 without throwing; a
  // click raises clicks to 1 and computing it again throws.
  auto doubled = use_memo(cx, [clicks] {
    if (clicks() > 0) throw std::runtime_error("memo failed");
    return 0;
  });
  (void)doubled;
  return h("button")
      .on_click([p, clicks](const Event&) {
        // Throws before clicks changes, so the memo still sees 0 and the message shown is the
        // handler's own.
        if (p.where == Where::handler) throw std::runtime_error("handler failed");
        clicks.set(clicks.peek() + 1);
      })
      .child("Go");
}

// The text content is the message followed by the button label, such as "timer failedRetry", which
// the tests compare as one string. The click handler keeps its own copy of reset because error is
// only a reference parameter.
Node fallback(const ErrorInfo& error) {
  return h("div")
      .attr("role", "alert")
      .children(
          {h("p").child(error.message),
           h("button").on_click([reset = error.reset](const Event&) { reset(); }).child("Retry")});
}

struct Case {
  std::string name;
  Where where;
  bool needs_click;
  std::string message;
};

class Containment : public ::testing::TestWithParam<Case> {};

TEST_P(Containment, TheBoundaryShowsTheErrorAndResetMountsAfresh) {
  const Case& c = GetParam();
  // The render case starts disarmed so that the first mount succeeds and the failure comes from an
  // update. The other cases mount armed.
  auto armed = make_signal(c.where != Where::render);
  TestApp app(
      h("main").children({error_boundary(fallback, component(bomb, BombProps{c.where, armed})),
                          h("span").child("sibling")}));
  if (c.where == Where::render) {
    armed.set(true);
    app.settle();
  }
  // Advances by exactly the delay bomb gave to use_timeout, which is enough for the timer to be
  // due.
  if (c.where == Where::timer) app.advance(Milliseconds(10));
  if (c.needs_click) app.click(app.by_role("button", "Go"));

  ASSERT_NE(app.by_role("alert"), nullptr) << app.html();
  EXPECT_EQ(app.by_role("alert")->text_content(), c.message + "Retry");
  EXPECT_EQ(app.by_text("sibling")->tag, "span");
  EXPECT_TRUE(app.dom().errors().empty());

  // Has to come before Retry: a fresh mount that was still armed would fail again in the render,
  // effect, task and timer cases. The handler and memo cases recover because nobody has clicked
  // the new button.
  armed.set(false);
  app.click(app.by_role("button", "Retry"));
  EXPECT_EQ(app.by_role("alert"), nullptr);
  EXPECT_NE(app.by_role("button", "Go"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Errors, Containment,
                         ::testing::Values(Case{"render", Where::render, false, "render failed"},
                                           Case{"handler", Where::handler, true, "handler failed"},
                                           Case{"effect", Where::effect, false, "effect failed"},
                                           Case{"task_result", Where::task, false, "task failed"},
                                           Case{"timer", Where::timer, false, "timer failed"},
                                           Case{"memo_in_handler", Where::memo, true,
                                                "memo failed"}),
                         [](const auto& info) { return info.param.name; });

struct ToggleProps {
  Signal<bool> broken;
  bool operator==(const ToggleProps&) const = default;
};

Node fragile(Scope& cx, const ToggleProps& p) {
  auto count = use_signal(cx, 0);
  // The signal is read before the throw, so even the failed render has read broken, and setting it
  // back to false can bring the component back.
  if (p.broken()) throw std::logic_error("broken");
  return h("button")
      .on_click([count](const Event&) { count.set(count.peek() + 1); })
      .child("count " + std::to_string(count()));
}

TEST(Errors, WithoutABoundaryTheEngineStaysUsable) {
  auto broken = make_signal(false);
  auto other = make_signal(0);
  TestApp app;
  app.mount(h("div").children({component(fragile, ToggleProps{broken}),
                               h("button")
                                   .on_click([other](const Event&) { other.set(other.peek() + 1); })
                                   .child("other")}));
  broken.set(true);
  app.settle();
  EXPECT_EQ(app.by_text("count 0"), nullptr);
  // A failed component must not keep asking for frames, or the engine would retry it endlessly
  // while nothing has changed.
  EXPECT_FALSE(app.root().frame_requested());

  // Later frames still render, and the failed component starts afresh once
  // what it read changes.
  app.click(app.by_text("other"));
  EXPECT_EQ(other.peek(), 1);
  broken.set(false);
  app.settle();
  app.click(app.by_text("count 0"));
  EXPECT_NE(app.by_text("count 1"), nullptr);
}

Node broken_fallback(const ErrorInfo&) {
  throw std::runtime_error("fallback failed too");
}

// The component fails on its first render, then the inner fallback throws as well. The outer
// boundary shows the second error, "fallback failed too", and not the "render failed" that started
// it.
TEST(Errors, AFailingFallbackGoesToTheBoundaryAbove) {
  auto armed = make_signal(true);
  TestApp app(error_boundary(
      fallback, error_boundary(broken_fallback, component(bomb, BombProps{Where::render, armed}))));
  ASSERT_NE(app.by_role("alert"), nullptr) << app.html();
  EXPECT_EQ(app.by_role("alert")->text_content(), "fallback failed tooRetry");
}

}  // namespace
}  // namespace tarno::reactive
