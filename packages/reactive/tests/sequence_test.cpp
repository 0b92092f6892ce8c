/*
 * Drives Sequence, which runs asynchronous calls one after another over a state that it owns.
 * Calls stands in for a service: it notes each call's name and keeps its promise, so a test
 * decides when an answer comes, and the next step runs inside that answer. load and load_each
 * build the chains under test, and what they did is read from the started names and from a shared
 * Loading. The remaining tests build their own chains to look at ready answers, the lifetime of
 * the state and answers from another thread.
 */
#include "reactive/sequence.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarno::reactive {
namespace {

using Answer = std::expected<int, std::string>;

// A service whose calls answer when the test says so.
struct Calls {
  std::vector<std::string> started;
  // Answered promises are not removed, so the last entry belongs to the newest call, the one that
  // answer() resolves.
  std::vector<Promise<Answer>> pending;

  Future<Answer> call(std::string name) {
    started.push_back(std::move(name));
    auto [promise, future] = make_promise<Answer>();
    pending.push_back(promise);
    return std::move(future);
  }
  void answer(Answer a) {
    // Copied out first, because resolving can start the next call, which pushes to this vector and
    // may move its elements while the promise is still in use.
    auto p = pending.back();
    p.resolve(std::move(a));
  }
};

// Plays two parts: the state that travels through a Sequence, and the record a test keeps. In the
// record the calls pointer stays null and is not used.
struct Loading {
  Calls* calls;
  std::vector<int> taken;
  std::optional<std::string> error;
  bool finished = false;
};

// The load of a page: A, then B with A's answer, then C unless A said 0.
// Outcomes are written through `out`, which the test keeps.
void load(Calls& calls, CancelToken waiting, std::shared_ptr<Loading> out) {
  Sequence(Loading{&calls, {}, {}, false}, std::move(waiting))
      .call([](Loading& l) { return l.calls->call("A"); },
            [out](Loading& l, Answer a) {
              // A step that returns Flow decides whether the chain goes on; one that returns
              // nothing, like B's and C's, continues regardless. A failed B or C is therefore
              // stored as -1 and does not end the load.
              if (!a) {
                out->error = a.error();
                return Flow::stop;
              }
              l.taken.push_back(*a);
              return Flow::next;
            })
      .call([](Loading& l) { return l.calls->call("B" + std::to_string(l.taken.back())); },
            [](Loading& l, Answer b) { l.taken.push_back(b.value_or(-1)); })
      .call(
          [](Loading& l) -> std::optional<Future<Answer>> {
            // An empty optional skips both the call and its answer step. front() is A's answer,
            // which is present because this point is reached only after A's step pushed it.
            if (l.taken.front() == 0) return std::nullopt;
            return l.calls->call("C");
          },
          [](Loading& l, Answer c) { l.taken.push_back(c.value_or(-1)); })
      .run([out](Loading& l) {
        // The results are copied out only here, so a chain that stopped or was cancelled leaves
        // out->taken empty even if some answers had arrived.
        out->taken = l.taken;
        out->finished = true;
      });
}

TEST(Sequence, EachCallStartsFromTheAnswerBeforeIt) {
  Calls calls;
  CancelToken waiting;
  auto out = std::make_shared<Loading>();
  load(calls, waiting, out);
  // run() has already made the first call, without waiting for a dispatcher.
  ASSERT_EQ(calls.started, (std::vector<std::string>{"A"}));
  calls.answer(7);
  ASSERT_EQ(calls.started, (std::vector<std::string>{"A", "B7"}));
  calls.answer(8);
  ASSERT_EQ(calls.started, (std::vector<std::string>{"A", "B7", "C"}));
  EXPECT_FALSE(out->finished);
  calls.answer(9);
  EXPECT_TRUE(out->finished);
  EXPECT_EQ(out->taken, (std::vector<int>{7, 8, 9}));
}

TEST(Sequence, ASkippedCallGoesStraightOn) {
  Calls calls;
  CancelToken waiting;
  auto out = std::make_shared<Loading>();
  load(calls, waiting, out);
  // With 0 from A the chain asks "B0", and the answer 5 then finishes it, since C is skipped.
  calls.answer(0);
  calls.answer(5);
  EXPECT_EQ(calls.started, (std::vector<std::string>{"A", "B0"}));
  EXPECT_TRUE(out->finished);
  EXPECT_EQ(out->taken, (std::vector<int>{0, 5}));
}

TEST(Sequence, AnErrorReachesTheStepAndStopsTheRest) {
  Calls calls;
  CancelToken waiting;
  auto out = std::make_shared<Loading>();
  load(calls, waiting, out);
  calls.answer(std::unexpected("refused"));
  EXPECT_EQ(out->error, "refused");
  EXPECT_EQ(calls.started, (std::vector<std::string>{"A"}));
  EXPECT_FALSE(out->finished);
}

TEST(Sequence, NothingRunsOnceNobodyWaits) {
  Calls calls;
  CancelToken waiting;
  auto out = std::make_shared<Loading>();
  load(calls, waiting, out);
  calls.answer(7);
  // load received a copy of the token, and cancelling this one still reaches it. B is in flight at
  // that moment, so its answer 8 is dropped and C is not asked.
  waiting.cancel();
  calls.answer(8);
  EXPECT_EQ(calls.started, (std::vector<std::string>{"A", "B7"}));
  EXPECT_TRUE(out->taken.empty());
  EXPECT_FALSE(out->finished);
}

TEST(Sequence, ReadyAnswersRunAllStepsAtOnce) {
  std::vector<int> seen;
  // Each future is ready when its step asks for it, so the whole chain is over when run() returns:
  // 1 is stored, then 1 + 1 = 2.
  Sequence(std::vector<int>{}, CancelToken{})
      .call([](std::vector<int>&) { return ready_future(1); },
            [](std::vector<int>& v, int a) { v.push_back(a); })
      .call([](std::vector<int>& v) { return ready_future(v.back() + 1); },
            [](std::vector<int>& v, int b) { v.push_back(b); })
      .run([&seen](std::vector<int>& v) { seen = v; });
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// The state lives as long as an unanswered call may still answer, and no
// longer: dropped promises free it, and nothing keeps it in a cycle.
TEST(Sequence, TheStateIsFreedWhenTheCallsAreDropped) {
  // Moved into the Sequence below, so the weak pointer watches the state's only strong reference.
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  {
    Calls calls;
    CancelToken waiting;
    Sequence(std::move(alive), waiting)
        .call([&calls](std::shared_ptr<int>&) { return calls.call("A"); },
              [](std::shared_ptr<int>&, Answer) {})
        .run([](std::shared_ptr<int>&) {});
    // The unanswered call is all that still holds the state here. Leaving the block destroys its
    // promise, and the state with it.
    EXPECT_FALSE(watch.expired());
    waiting.cancel();
  }
  EXPECT_TRUE(watch.expired());
}

// A list, then one call per item of it, then one more call.
void load_each(Calls& calls, CancelToken waiting, std::shared_ptr<Loading> out) {
  Sequence(Loading{&calls, {}, {}, false}, std::move(waiting))
      .call([](Loading& l) { return l.calls->call("list"); },
            [](Loading& l, Answer n) { l.taken.assign(static_cast<std::size_t>(*n), 0); })
      .each([](Loading& l) { return l.taken.size(); },
            [](Loading& l, std::size_t i) { return l.calls->call("item" + std::to_string(i)); },
            [out](Loading& l, std::size_t i, Answer a) {
              if (!a) {
                out->error = a.error();
                return Flow::stop;
              }
              l.taken[i] = *a;
              return Flow::next;
            })
      .call([](Loading& l) { return l.calls->call("last"); }, [](Loading&, Answer) {})
      .run([out](Loading& l) {
        out->taken = l.taken;
        out->finished = true;
      });
}

TEST(Sequence, EachItemGetsItsCallInOrder) {
  struct Case {
    int items;
    std::vector<std::string> started;
    std::vector<int> taken;
  };
  const std::vector<Case> cases = {
      {0, {"list", "last"}, {}},
      {2, {"list", "item0", "item1", "last"}, {10, 11}},
  };
  for (const auto& c : cases) {
    Calls calls;
    CancelToken waiting;
    auto out = std::make_shared<Loading>();
    load_each(calls, waiting, out);
    calls.answer(c.items);
    // Each answer goes to the newest call, so this works only if item1 starts after item0 was
    // answered. Two items give 10 and 11.
    for (int i = 0; i < c.items; ++i) calls.answer(10 + i);
    calls.answer(0);
    EXPECT_EQ(calls.started, c.started) << c.items;
    EXPECT_TRUE(out->finished) << c.items;
    EXPECT_EQ(out->taken, c.taken) << c.items;
  }
}

TEST(Sequence, EachStopsAtAnErrorOrOnceNobodyWaits) {
  {
    Calls calls;
    auto out = std::make_shared<Loading>();
    load_each(calls, CancelToken{}, out);
    calls.answer(3);
    // Answers item0; items 1 and 2 are not asked, and neither is the last call.
    calls.answer(std::unexpected("gone wrong"));
    EXPECT_EQ(calls.started, (std::vector<std::string>{"list", "item0"}));
    EXPECT_EQ(out->error, "gone wrong");
    EXPECT_FALSE(out->finished);
  }
  {
    Calls calls;
    CancelToken waiting;
    auto out = std::make_shared<Loading>();
    load_each(calls, waiting, out);
    calls.answer(3);
    calls.answer(1);
    waiting.cancel();
    // item1 was already asked when the token was cancelled; its answer starts nothing more.
    calls.answer(2);
    EXPECT_EQ(calls.started, (std::vector<std::string>{"list", "item0", "item1"}));
    EXPECT_FALSE(out->finished);
  }
}

TEST(Sequence, AnswersFromAnotherThreadRunTheRestThere) {
  std::optional<Promise<int>> first;
  std::vector<int> seen;
  bool finished = false;
  Sequence(0, CancelToken{})
      .call(
          [&first](int&) {
            auto [p, f] = make_promise<int>();
            // Kept outside the step so that the other thread can resolve it after run() has
            // returned.
            first = p;
            return std::move(f);
          },
          [&seen](int& n, int a) {
            n = a;
            seen.push_back(a);
          })
      .call([](int& n) { return ready_future(n * 2); }, [&seen](int&, int b) { seen.push_back(b); })
      .run([&finished](int&) { finished = true; });
  std::thread answering([&first] { first->resolve(21); });
  // The join orders the thread's writes before the reads below, so seen and finished need no lock.
  // 21 is stored there and then doubled to 42.
  answering.join();
  EXPECT_EQ(seen, (std::vector<int>{21, 42}));
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tarno::reactive
