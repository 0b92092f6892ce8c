/*
 * Follows asynchronous results into components: spawned futures, resources under a suspense
 * boundary, dispatcher links and timers. The helper structs keep the promise side of each future,
 * so a test chooses when, in which order and on which thread a result arrives. Results wait in the
 * dispatcher until settle() runs them, and timers move only with advance(). Several tests unmount
 * or destroy the app first, to show that a late result is dropped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

struct Pending {
  // Empty until the component asks for its future, and then holds the promise of the latest
  // request.
  std::optional<Promise<std::string>> promise;
  Future<std::string> next() {
    auto [p, f] = make_promise<std::string>();
    promise = p;
    return f;
  }
};

struct TaskProps {
  Pending* pending;
  bool operator==(const TaskProps&) const = default;
};

Node fetcher(Scope& cx, const TaskProps& p) {
  auto text = use_signal(cx, std::string("waiting"));
  // The signal handle is captured by copy, and the copy refers to the same signal the component
  // reads.
  use_effect(cx, [&cx, p, text] {
    spawn(cx, p.pending->next(), [text](std::string v) { text.set(std::move(v)); });
  });
  return h("p").child(text());
}

TEST(Tasks, ResultFromAnotherThreadArrivesThroughTheDispatcher) {
  Pending pending;
  TestApp app(component(fetcher, TaskProps{&pending}));
  ASSERT_TRUE(pending.promise);

  std::thread worker([&] { pending.promise->resolve("done"); });
  // Once joined, the promise is certainly resolved, so the old text below shows that the result is
  // queued and not merely late.
  worker.join();
  EXPECT_EQ(app.html(), "<p>waiting</p>");  // nothing runs off the UI thread

  app.settle();
  EXPECT_EQ(app.html(), "<p>done</p>");
}

TEST(Tasks, UnmountingCancelsTheTaskAndDropsItsResult) {
  Pending pending;
  TestApp app(component(fetcher, TaskProps{&pending}));
  // A copy of the promise shares its state, so it can see the cancellation.
  const Promise<std::string> promise = *pending.promise;

  app.mount(h("p").child("gone"));
  EXPECT_TRUE(promise.cancelled());

  promise.resolve("late");
  app.settle();
  EXPECT_EQ(app.html(), "<p>gone</p>");
}

TEST(Tasks, WorkerSkipsAJobWhoseFutureWasCancelledBeforeItStarted) {
  ManualWorker worker;
  bool ran = false;
  auto future = run_on(worker, [&](const CancelToken&) {
    ran = true;
    return 1;
  });
  // The worker holds its jobs until run_all(), so this cancellation is sure to come before the job
  // starts.
  future.cancel();
  worker.run_all();
  EXPECT_FALSE(ran);
}

// ---- resources and suspense ----

struct Loads {
  std::map<std::string, Promise<std::string>> by_name;
  Future<std::string> load(const std::string& name) {
    auto [p, f] = make_promise<std::string>();
    // Loading a name again replaces its promise, so the map gives the latest request for each
    // name.
    by_name.insert_or_assign(name, p);
    return f;
  }
};

struct PanelProps {
  Loads* loads;
  Signal<std::string> name;
  bool operator==(const PanelProps&) const = default;
};

Node panel(Scope& cx, const PanelProps& p) {
  // The name is read inside the loader, which makes the resource load again when the signal
  // changes.
  auto data = use_resource(cx, [p] { return p.loads->load(p.name()); });
  // True only until there is a first value; a reload keeps the old one, so the panel does not fall
  // back to suspending and the dereference below has data.
  if (any_pending(data)) return suspend(cx);
  return h("p").child(*data.get());
}

Node two_panels(Scope&, const PanelProps& p) {
  return h("div").child(suspense(
      h("i").child("loading"),
      fragment({component(panel, p),
                component(panel, PanelProps{p.loads, make_signal(std::string("fixed"))})})));
}

TEST(Resources, BoundaryShowsItsFallbackUntilEverySuspendedChildHasData) {
  Loads loads;
  auto name = make_signal(std::string("first"));
  TestApp app(component(two_panels, PanelProps{&loads, name}));
  EXPECT_EQ(app.html(), "<div><i>loading</i></div>");

  // One of the two panels is ready, but they share a boundary, so neither is shown yet.
  loads.by_name.at("first").resolve("one");
  app.settle();
  EXPECT_EQ(app.html(), "<div><i>loading</i></div>");

  loads.by_name.at("fixed").resolve("two");
  app.settle();
  EXPECT_EQ(app.html(), "<div><p>one</p><p>two</p></div>");
  EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty());
}

TEST(Resources, ReloadsWhenItsInputChangesAndIgnoresTheStaleAnswer) {
  Loads loads;
  auto name = make_signal(std::string("a"));
  TestApp app(component(panel, PanelProps{&loads, name}));
  loads.by_name.at("a").resolve("A");
  app.settle();
  ASSERT_EQ(app.html(), "<p>A</p>");

  name.set("b");
  app.settle();
  const Promise<std::string> old_b = loads.by_name.at("b");
  name.set("c");
  app.settle();
  EXPECT_EQ(app.html(), "<p>A</p>");  // the old value stays while reloading

  loads.by_name.at("c").resolve("C");
  // The older request answers last, so simply keeping the latest arrival would show "B".
  old_b.resolve("B");
  app.settle();
  EXPECT_EQ(app.html(), "<p>C</p>");
}

// ---- results that outlive the app ----

TEST(Tasks, AResultResolvedAfterTheAppIsGoneIsDropped) {
  Pending pending;
  Loads loads;
  // Held by pointer so the app can be destroyed in mid-test, while the promises copied below live
  // on.
  auto app = std::make_unique<TestApp>(
      fragment({component(fetcher, TaskProps{&pending}),
                component(panel, PanelProps{&loads, make_signal(std::string("a"))})}));
  const Promise<std::string> spawned = *pending.promise;
  const Promise<std::string> loaded = loads.by_name.at("a");
  app.reset();

  // On other threads in the app these come from the transport, which knows nothing of the UI's
  // life; neither may reach the dispatcher that went with the app.
  spawned.resolve("late");
  loaded.resolve("late");
}

TEST(Tasks, ALinkPostsUntilItsDispatcherGoesEvenFromAnotherThread) {
  auto dispatcher = std::make_unique<ManualDispatcher>();
  const DispatcherLink link = dispatcher->link();
  std::atomic<int> ran = 0;
  link.post([&] { ++ran; });
  // The manual dispatcher runs posted work only when told to, and returns how many tasks it ran.
  EXPECT_EQ(dispatcher->run_until_idle(), 1U);

  std::atomic<bool> posting = false;
  std::thread poster([&] {
    for (int i = 0; i < 20'000; ++i) {
      link.post([&] { ++ran; });
      // Tells the main thread that posting has begun, so that the dispatcher is destroyed while
      // posts may still be coming in.
      posting = true;
    }
  });
  while (!posting) std::this_thread::yield();
  dispatcher.reset();
  poster.join();
  EXPECT_EQ(ran, 1);  // what was queued went with the dispatcher, unrun
}

// ---- timers ----

struct TimerProps {
  int* fired;
  bool operator==(const TimerProps&) const = default;
};

Node delayed(Scope& cx, const TimerProps& p) {
  use_timeout(cx, Milliseconds(500), [p] { ++*p.fired; });
  auto armed = use_signal(cx, true);
  use_effect(cx, [&cx, armed] {
    spawn(cx, sleep_for(cx, Milliseconds(3000)), [armed](Done) { armed.set(false); });
  });
  return h("b").child(armed() ? "armed" : "idle");
}

TEST(Timers, TimeoutFiresOnceAndSleepCompletesOnTheFakeClock) {
  int fired = 0;
  TestApp app(component(delayed, TimerProps{&fired}));
  app.advance(Milliseconds(499));
  EXPECT_EQ(fired, 0);
  // The clock is now at 2499 ms: far past the 500 ms timeout, which still fired just once, and
  // short of the 3000 ms sleep that the next 501 ms complete.
  app.advance(Milliseconds(2000));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(app.html(), "<b>armed</b>");
  app.advance(Milliseconds(501));
  EXPECT_EQ(app.html(), "<b>idle</b>");
}

TEST(Timers, UnmountCancelsTheComponentsTimers) {
  int fired = 0;
  TestApp app(component(delayed, TimerProps{&fired}));
  app.mount(Node());
  // Goes beyond both the timeout and the sleep, so a timer that outlived its component would show.
  app.advance(Milliseconds(5000));
  EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace tarno::reactive
