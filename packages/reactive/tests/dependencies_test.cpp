// Hooks re-run when their inputs change: signals they read, and the
// dependency lists that carry props and route parameters.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;

// A fake service: one pending promise per requested id.
struct Store {
  // Ids in the order they were asked for, so tests can tell both which loads were started and how
  // many.
  std::vector<std::string> requested;
  std::map<std::string, Promise<std::string>> pending;
  Future<std::string> load(const std::string& id) {
    requested.push_back(id);
    auto [p, f] = make_promise<std::string>();
    // A second load of the same id replaces the earlier promise, so answer() resolves the latest
    // one.
    pending.insert_or_assign(id, p);
    return f;
  }
  // The id must have been requested before: at() throws for one that was not.
  void answer(const std::string& id) { pending.at(id).resolve("record " + id); }
};

struct PassageProps {
  std::string id;
  Store* store;
  bool operator==(const PassageProps&) const = default;
};

Node passage_page(Scope& cx, const PassageProps& p) {
  // The loader reads a plain prop and no signal, so nothing but the dependency list can tell the
  // resource that the id changed. Without it, a new route would keep the old record.
  auto record = use_resource(cx, deps(p.id), [p] { return p.store->load(p.id); });
  return h("p").child(record.get() ? *record.get() : std::string("loading"));
}

struct RoutedAppProps {
  Router router;
  Store* store;
  bool operator==(const RoutedAppProps&) const = default;
};

Node routed_app(Scope&, const RoutedAppProps& p) {
  auto match = p.router.current();
  if (!match) return text("not found");
  // Each id gives the same component with different props, so a route change reaches the existing
  // page instead of mounting a fresh one. That is the case the first test needs.
  return component(passage_page, PassageProps{*match->param("id"), p.store});
}

TEST(Dependencies, ARouteChangeToTheSameComponentLoadsTheNewRecord) {
  Store store;
  Router router({"/passages/:id"}, "/passages/a");
  TestApp app(component(routed_app, RoutedAppProps{router, &store}));
  store.answer("a");
  app.settle();
  EXPECT_EQ(app.html(), "<p>record a</p>");

  ASSERT_TRUE(router.push("/passages/b"));
  app.settle();
  // The old record belongs to the old id: it is not shown under the new one.
  EXPECT_EQ(app.html(), "<p>loading</p>");
  store.answer("b");
  app.settle();
  EXPECT_EQ(app.html(), "<p>record b</p>");
  // A late answer for the old id is dropped.
  store.answer("a");
  app.settle();
  EXPECT_EQ(app.html(), "<p>record b</p>");
  // One load per id: the renders in between did not ask again.
  EXPECT_THAT(store.requested, ElementsAre("a", "b"));
}

struct LogProps {
  int factor;
  std::vector<std::string>* log;
  bool operator==(const LogProps&) const = default;
};

Node deps_probe(Scope& cx, const LogProps& p) {
  auto unrelated = use_signal(cx, 0);
  // The factor is copied into the closure, and the list names the same value, so the memo is
  // computed again exactly when its input differs.
  auto doubled = use_memo(cx, deps(p.factor), [f = p.factor] { return f * 2; });
  use_effect(cx, deps(p.factor), [p] {
    p.log->push_back("run " + std::to_string(p.factor));
    // The cleanup captures the props of its own run, so after a change from 1 to 3 it logs
    // "cleanup 1".
    return [p] { p.log->push_back("cleanup " + std::to_string(p.factor)); };
  });
  // Shows the memo and the unrelated signal as "doubled/unrelated", so one string tells whether
  // either has changed.
  return h("button")
      .on_click([unrelated](const Event&) { unrelated.set(unrelated.peek() + 1); })
      .child(std::to_string(doubled()) + "/" + std::to_string(unrelated()));
}

TEST(Dependencies, MemoAndEffectFollowTheirPropsButNotOtherRenders) {
  std::vector<std::string> log;
  TestApp app(component(deps_probe, LogProps{1, &log}));
  EXPECT_EQ(app.by_role("button")->text_content(), "2/0");

  app.click(app.by_role("button"));  // re-renders, same factor
  EXPECT_EQ(app.by_role("button")->text_content(), "2/1");
  EXPECT_THAT(log, ElementsAre("run 1"));

  // Mounting the same component with new props updates it in place: the doubled value becomes 6,
  // while the unrelated count stays at 1.
  app.mount(component(deps_probe, LogProps{3, &log}));
  EXPECT_EQ(app.by_role("button")->text_content(), "6/1");
  EXPECT_THAT(log, ElementsAre("run 1", "cleanup 1", "run 3"));

  // Once after the change, and not again while the dependencies stay the same.
  app.click(app.by_role("button"));
  EXPECT_EQ(app.by_role("button")->text_content(), "6/2");
  EXPECT_THAT(log, ElementsAre("run 1", "cleanup 1", "run 3"));
}

// The counter is held by pointer, so raising it during a render leaves the props equal.
struct CountProps {
  Signal<int> value;
  int* renders;
  bool operator==(const CountProps&) const = default;
};

Node counted(Scope&, const CountProps& p) {
  ++*p.renders;
  return h("b").child(std::to_string(p.value()));
}

TEST(Signals, AnEqualWriteDoesNotRenderButNotifyDoes) {
  auto value = make_signal(1);
  int renders = 0;
  TestApp app(component(counted, CountProps{value, &renders}));
  // The baseline is one render for the mount; the counts below build on it.
  ASSERT_EQ(renders, 1);

  value.set(1);
  app.settle();
  EXPECT_EQ(renders, 1);
  // An equal write does not even ask for a frame, so there is no render to skip later.
  EXPECT_FALSE(app.root().frame_requested());

  // Forces a render although the value is still 1, taking the count from 1 to 2.
  value.notify();  // a reader that must re-run on every write
  app.settle();
  EXPECT_EQ(renders, 2);

  value.set(2);
  app.settle();
  EXPECT_EQ(renders, 3);
  EXPECT_EQ(app.html(), "<b>2</b>");
}

TEST(Signals, WritingOffTheUiThreadStopsInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is compiled into debug builds only";
#else
  // The statement starts a thread, so the death test runs in a freshly started process instead of
  // a bare fork, which is unreliable once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TestApp app(h("p"));
        auto value = make_signal(0);
        std::thread other([&] { value.set(1); });
        other.join();
      },
      "off the UI thread");
#endif
}

}  // namespace
}  // namespace tarno::reactive
