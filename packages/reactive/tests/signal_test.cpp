/*
 * Covers how signals and memos notify their readers, how a component renders again after writes,
 * and how handles compare. A reader is whatever observer is active during a read: a bare probe in
 * the first test, a component in the second.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

TEST(Signals, MemoRecomputesWhenASourceChangesAndNotifiesOnlyOnANewValue) {
  auto n = make_signal(3);
  int computed = 0;
  auto parity = make_memo([&] {
    ++computed;
    return n() % 2;
  });
  int renders = 0;
  struct Probe final : detail::Observer {
    int* renders;
    void source_changed() override { ++*renders; }
  } probe;
  probe.renders = &renders;
  {
    // Reading the memo inside this scope subscribes the probe to it, not to n.
    detail::ObserverScope scope(&probe);
    (void)parity();
  }
  // The memo computes again, but 5 % 2 is still 1, so the probe hears nothing.
  n.set(5);  // same parity
  EXPECT_EQ(computed, 2);
  EXPECT_EQ(renders, 0);
  n.set(6);
  EXPECT_EQ(parity.peek(), 0);
  EXPECT_EQ(renders, 1);
}

struct SumProps {
  Signal<int> a;
  Signal<int> b;
  int* renders;
  bool operator==(const SumProps&) const = default;
};

Node sum(Scope& cx, const SumProps& p) {
  ++*p.renders;
  auto total = use_memo(cx, [p] { return p.a() + p.b(); });
  // This read alone would not subscribe the component to b; it still follows b through the memo.
  const int untracked_b = untrack([&] { return p.b(); });
  return h("p").child(std::to_string(total()) + "/" + std::to_string(untracked_b));
}

TEST(Signals, ComponentsFollowWhatTheyReadAndBatchWritesIntoOneFrame) {
  auto a = make_signal(1);
  auto b = make_signal(2);
  int renders = 0;
  TestApp app(component(sum, SumProps{a, b, &renders}));
  EXPECT_EQ(app.html(), "<p>3/2</p>");

  a.set(10);
  b.set(20);
  a.set(11);
  app.settle();
  EXPECT_EQ(app.html(), "<p>31/20</p>");
  // The first render plus one for all three writes.
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(app.dom().batches().size(), 2u);
}

TEST(Signals, HandlesCompareByIdentity) {
  auto a = make_signal(1);
  auto copy = a;
  EXPECT_EQ(a, copy);
  EXPECT_NE(a, make_signal(1));
  Callback<> f([] {});
  EXPECT_EQ(f, Callback<>(f));
  EXPECT_NE(f, Callback<>([] {}));
}

}  // namespace
}  // namespace tarno::reactive
