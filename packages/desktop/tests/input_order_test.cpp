#include "desktop/platform/input_order.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarno::desktop::platform {
namespace input_order_test {

using Kind = InputOrder::Kind;

// One step of a case: an event arriving (numbered in arrival order from 0), or what the page
// reports or answers; `released` names the arrivals the step lets go, in order.
struct Step {
  enum Op { arrive, page_saw, give_up, reset, answer } op;
  Kind kind = Kind::key_press;
  bool goes_now = true;
  std::uint64_t keys = 0;
  std::uint64_t buttons = 0;
  std::vector<int> released = {};
  // An answer: the key and mouse events the page has handled, whether it is asked again, and
  // whether it was asked before the page last loaded.
  std::uint64_t events = 0;
  bool ask_again = false;
  bool earlier_page = false;
};

Step key(bool now = true) {
  return {Step::arrive, Kind::key_press, now};
}
Step key_up(bool now = true) {
  return {Step::arrive, Kind::other, now};
}
Step press(bool now = true) {
  return {Step::arrive, Kind::button_press, now};
}
Step press_up(bool now = true) {
  return {Step::arrive, Kind::other, now};
}
Step saw(std::uint64_t keys, std::uint64_t buttons, std::vector<int> released = {}) {
  return {Step::page_saw, Kind::key_press, true, keys, buttons, std::move(released)};
}

Step giving_up(std::vector<int> released) {
  return {Step::give_up, Kind::key_press, true, 0, 0, std::move(released)};
}
Step reloaded(std::vector<int> released = {}) {
  return {Step::reset, Kind::key_press, true, 0, 0, std::move(released)};
}
Step answered(std::uint64_t keys, std::uint64_t buttons, std::uint64_t events, bool ask_again,
              std::vector<int> released = {}) {
  return {.op = Step::answer,
          .keys = keys,
          .buttons = buttons,
          .released = std::move(released),
          .events = events,
          .ask_again = ask_again};
}
Step answered_to_earlier_page(std::uint64_t events) {
  return {.op = Step::answer, .events = events, .earlier_page = true};
}

// The page never counts the press it missed: what was given up stays given up, so five rounds
// of "type, the page reports it, click" go at once instead of each waiting for the fallback.
std::vector<Step> rounds_after_giving_up() {
  std::vector<Step> steps = {key(), press(false), giving_up({1}), saw(0, 1)};
  for (std::uint64_t round = 1; round <= 5; ++round)
    steps.insert(steps.end(), {key(), saw(round, round), press(), saw(round, round + 1)});
  // Still in order: a click straight after a key waits for it.
  steps.insert(steps.end(), {key(), press(false), saw(6, 6, {13})});
  return steps;
}

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(InputOrder, EveryEventReachesThePageInTheOrderItWasMade) {
  const std::vector<Case> cases = {
      {"nothing waits while the page keeps up",
       {key(), key_up(), saw(1, 0), press(), press_up(), saw(1, 1), key(), key_up()}},
      {"a click waits for the keys typed before it, and what follows waits behind it",
       {key(), key_up(), key(), key_up(), press(false), press_up(false), key(false), saw(1, 0),
        saw(2, 0, {4, 5}), saw(2, 1, {6})}},
      {"keys wait for the click made before them",
       {press(), press_up(), key(false), key_up(false), key(false), saw(0, 1, {2, 3, 4})}},
      {"a page that saw more presses than went through owes nothing",
       {press(), saw(0, 2), key(), press(false), saw(1, 2, {2}), key(false)}},
      {"an event the page never reports is waited for only until giving up",
       {key(),
        press(false),
        key(false),
        {Step::give_up, Kind::key_press, true, 0, 0, {1}},
        press(false),
        saw(1, 1, {2}),
        saw(2, 1, {3})}},
      {"after giving up once, typing then clicking goes at once", rounds_after_giving_up()},
      // What was given up is taken as never coming: if it reaches the page after all, it is
      // counted for the next one, and one later click goes before its key, once.
      {"a key given up on that reaches the page late lets one click go early",
       {key(), press(false), giving_up({1}), saw(0, 1), key(), press(false), saw(1, 1, {3})}},
      {"a press missed on each side is given up once",
       {key(), press(false), giving_up({1}), key(false), giving_up({2}), press(false),
        saw(1, 0, {3}), saw(1, 1), key(), press(false), saw(2, 1, {5})}},
      {"a page loaded again gets everything held, and counts from zero",
       {key(),
        key(),
        press(false),
        key_up(false),
        {Step::reset, Kind::key_press, true, 0, 0, {2, 3}},
        key(false),
        saw(0, 1, {4})}},
      {"a page loaded again owes nothing that was given up before",
       {key(), press(false), giving_up({1}), reloaded(), key(), key(), press(false), saw(1, 0),
        saw(2, 0, {4})}},
      // Asked for its totals after a silence: the wait ends only on two answers in a row with
      // no key or mouse event handled between them.
      {"a page that handles nothing between two answers is given up on",
       {key(), press(false), key(false), answered(0, 0, 2, true), answered(0, 0, 2, false, {1}),
        saw(0, 1, {2}), key(), press(false), saw(2, 1, {4})}},
      {"a page still taking in what the view held is asked on, a report between answers too",
       {key(), key(), press(false), answered(0, 0, 1, true), saw(1, 0), answered(1, 0, 3, true),
        answered(1, 0, 4, true), saw(2, 0, {2}), answered(2, 0, 5, false)}},
      {"an answer that shows the keys awaited lets the click go without giving up",
       {key(), press(false), answered(1, 0, 2, false, {1}), key(false), saw(1, 0), saw(1, 1, {2})}},
      {"an answer asked before held events went says nothing of them",
       {key(), press(false), key(false), answered(0, 0, 2, true), saw(1, 0, {1}),
        answered(1, 0, 2, true), answered(1, 0, 2, false, {2})}},
      {"answers from the page before a reload are no answers",
       {reloaded(), key(), press(false), answered_to_earlier_page(4), answered_to_earlier_page(4),
        answered(0, 0, 4, true), answered(0, 0, 4, false, {1})}},
      {"a reload between answers starts the asking over",
       {key(), press(false), answered(0, 0, 2, true), reloaded({1}), key(false),
        answered(0, 0, 2, true), answered(0, 0, 2, false, {2})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputOrder order;
    std::map<InputOrder::Ticket, int> arrival_of;
    int arrivals = 0;
    for (const Step& step : c.steps) {
      std::vector<InputOrder::Ticket> released;
      switch (step.op) {
        case Step::arrive: {
          const auto a = order.arrive(step.kind);
          EXPECT_EQ(a.now, step.goes_now) << "arrival " << arrivals;
          if (!a.now) arrival_of[a.ticket] = arrivals;
          ++arrivals;
          continue;
        }
        case Step::page_saw:
          released = order.page_saw(step.keys, step.buttons);
          break;
        case Step::give_up:
          released = order.give_up();
          break;
        case Step::reset:
          released = order.page_reset();
          break;
        case Step::answer: {
          const auto ask = order.asking() - (step.earlier_page ? 1 : 0);
          const auto answered = order.page_answered(ask, {step.keys, step.buttons, step.events});
          EXPECT_EQ(answered.ask_again, step.ask_again) << "answer of " << step.events;
          released = answered.go;
          break;
        }
      }
      std::vector<int> which;
      for (const auto ticket : released) which.push_back(arrival_of.at(ticket));
      EXPECT_EQ(which, step.released);
    }
  }
}

}  // namespace input_order_test
}  // namespace tarno::desktop::platform
