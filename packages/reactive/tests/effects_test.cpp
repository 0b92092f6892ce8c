/*
 * Checks when effects and their cleanups run by having small components append to a shared log.
 * Each test owns the log and passes its address through the props, so the log must outlive the app
 * that writes to it. Signals made by a test drive the changes, and settle() lets the app catch up
 * before the log is compared. The last component needs no log: it writes to a signal it also
 * reads, and its final text shows where that stops.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;
using Log = std::vector<std::string>;

struct LeafProps {
  std::string name;
  Log* log;
  bool operator==(const LeafProps&) const = default;
};

Node leaf(Scope& cx, const LeafProps& p) {
  // Reads no signal, so it runs once after mounting, and its cleanup waits until the component is
  // unmounted.
  use_effect(cx, [p] {
    p.log->push_back("run " + p.name);
    return [p] { p.log->push_back("cleanup " + p.name); };
  });
  return h("i").id(p.name);
}

struct TreeProps {
  Signal<bool> shown;
  Log* log;
  bool operator==(const TreeProps&) const = default;
};

Node parent(Scope& cx, const LeafProps& p) {
  use_effect(cx, [p] {
    p.log->push_back("run " + p.name);
    return [p] { p.log->push_back("cleanup " + p.name); };
  });
  return h("div").children(
      {component(leaf, LeafProps{"a", p.log}), component(leaf, LeafProps{"b", p.log})});
}

// Reading the signal here is what makes a write to it add or remove the whole subtree.
Node tree(Scope&, const TreeProps& p) {
  return h("main").child(when(p.shown(), component(parent, LeafProps{"parent", p.log})));
}

TEST(Effects, RunAfterCommitParentsFirstAndCleanUpChildrenFirst) {
  Log log;
  auto shown = make_signal(true);
  TestApp app;
  // Goes through the root directly, and the checks below follow without a settle(): the effects
  // have run by the time render() returns.
  app.root().render(component(tree, TreeProps{shown, &log}));
  // The commit happened before any effect ran.
  EXPECT_NE(app.by_id("b"), nullptr);
  EXPECT_THAT(log, ElementsAre("run parent", "run a", "run b"));

  log.clear();
  shown.set(false);
  app.settle();
  EXPECT_THAT(log, ElementsAre("cleanup a", "cleanup b", "cleanup parent"));
}

struct WatchProps {
  Signal<int> watched;
  Signal<int> ignored;
  Log* log;
  bool operator==(const WatchProps&) const = default;
};

Node watcher(Scope& cx, const WatchProps& p) {
  use_effect(cx, [p] {
    // Calling the signal subscribes the effect to it, while peek() on the next line reads without
    // subscribing.
    const int seen = p.watched();
    (void)p.ignored.peek();
    p.log->push_back("run " + std::to_string(seen));
    // Keeps the value of its own run: by the time the cleanup logs "cleanup 1", the signal already
    // holds 2.
    return [p, seen] { p.log->push_back("cleanup " + std::to_string(seen)); };
  });
  on_cleanup(cx, [p] { p.log->push_back("on_cleanup"); });
  // The render reads the signal that the effect only peeks at, so a write to it draws the
  // component again without running the effect.
  return h("p").child(std::to_string(p.ignored()));
}

TEST(Effects, ReRunOnlyWhenWhatTheyReadChangesWithTheCleanupFirst) {
  Log log;
  auto watched = make_signal(1);
  auto ignored = make_signal(0);
  TestApp app(component(watcher, WatchProps{watched, ignored, &log}));
  ASSERT_THAT(log, ElementsAre("run 1"));

  ignored.set(5);  // re-renders the component, not the effect
  app.settle();
  EXPECT_EQ(app.html(), "<p>5</p>");
  EXPECT_THAT(log, ElementsAre("run 1"));

  watched.set(2);
  app.settle();
  EXPECT_THAT(log, ElementsAre("run 1", "cleanup 1", "run 2"));

  log.clear();
  // Mounting an empty node unmounts the component, which runs what is left to clean up.
  app.mount(Node());
  // Hooks are disposed last first: on_cleanup was declared after the effect.
  EXPECT_THAT(log, ElementsAre("on_cleanup", "cleanup 2"));
}

Node self_settling(Scope& cx) {
  auto width = use_signal(cx, 0);
  use_effect(cx, [width] {
    // Starting at 0, the effect writes 1, 2 and 3, each write causing another run. At 3 the
    // condition fails and nothing is written, which ends the chain; without that bound it would
    // never settle.
    if (width() < 3) width.set(width.peek() + 1);
  });
  return h("span").child(std::to_string(width()));
}

TEST(Effects, WritesFromEffectsRenderInLaterFramesUntilStable) {
  TestApp app(component(self_settling));
  EXPECT_EQ(app.html(), "<span>3</span>");
  // No frame is left waiting, so the value has settled rather than been caught midway.
  EXPECT_FALSE(app.root().frame_requested());
}

}  // namespace
}  // namespace tarno::reactive
