#pragma once

// Keeps the user's keys and mouse buttons in the order they were made on their way to the page.
//
// The web view hands key presses and mouse buttons to the page through two queues of its own,
// each sending its next event only once the page has taken the one before, and the page's
// answers come back through this (busy) UI thread. So while the app is behind, a click can
// overtake keys typed before it, and the keys then land in the field the click moved to; and
// keys can overtake a click. Here a mouse button waits until the page has seen every key pressed
// before it, a key waits until the page has seen every button pressed before it, and whatever
// comes after a waiting event waits behind it. The page reports how many key presses and button
// presses it has seen since it loaded.
//
// Plain bookkeeping, no window system: the window holds the events by ticket and passes on those
// this says may go.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace tarno::desktop::platform {

class InputOrder {
 public:
  // A press the page reports, or an event that only keeps its place (a release, the extra press
  // of a double click).
  enum class Kind { key_press, button_press, other };
  using Ticket = std::uint64_t;

  struct Arrival {
    bool now = true;    // goes to the view at once
    Ticket ticket = 0;  // when held: released later under this ticket
  };
  // An event from the window system, in the order it arrived.
  Arrival arrive(Kind kind);

  // The page's totals since it loaded; the tickets that may go now, in order.
  std::vector<Ticket> page_saw(std::uint64_t keys, std::uint64_t buttons);
  // The page was loaded again: it counts from zero, and everything held goes to it.
  std::vector<Ticket> page_reset();
  // The page has not reported what it was waited for (an event it never got): stop waiting.
  // The page will never count those events, so they stay counted here for the rest of its
  // life; one missed press costs one wait, not one per click that follows.
  std::vector<Ticket> give_up();

  // Events held a while without a word from the page: the window asks the page for its totals
  // and passes each answer here. Silence alone never ends the wait: a page whose process is
  // stopped or starved answers nothing either, while the view may still hold keys for it. The
  // view sends the page its next key (or mouse event) only once the page has taken the one
  // before, so an answer can come while a key is still with the view; but the page then handles
  // that key before it answers an ask made after this answer came. So the wait is given up once
  // an answer shows the page handled no key or mouse event at all since the answer before it:
  // nothing the view had for the page is still on its way.
  struct Answer {
    std::uint64_t keys = 0;     // key presses, as a report gives them
    std::uint64_t buttons = 0;  // button presses, likewise
    std::uint64_t events = 0;   // every key and mouse event the page has handled
  };
  using Ask = std::uint64_t;
  // Names an ask: an answer from an earlier page than the one asked is no answer.
  Ask asking() const { return page_; }
  struct Answered {
    std::vector<Ticket> go;  // the tickets that may go now, in order
    bool ask_again = false;  // still holding, and the page not yet shown to be done
  };
  Answered page_answered(Ask ask, const Answer& answer);

  bool holding() const { return !held_.empty(); }
  // Whether the page has yet to report an event that went to it.
  bool awaiting_page() const { return keys_seen_ < keys_sent_ || buttons_seen_ < buttons_sent_; }

 private:
  bool may_go(Kind kind) const;
  void sent(Kind kind);
  std::vector<Ticket> release();

  std::uint64_t keys_sent_ = 0;
  std::uint64_t keys_seen_ = 0;
  std::uint64_t buttons_sent_ = 0;
  std::uint64_t buttons_seen_ = 0;
  // Given up on since the page loaded: added to what it reports.
  std::uint64_t keys_given_up_ = 0;
  std::uint64_t buttons_given_up_ = 0;
  struct Held {
    Ticket ticket;
    Kind kind;
  };
  std::deque<Held> held_;
  Ticket next_ = 1;
  std::uint64_t page_ = 0;  // pages loaded before this one
  // The events the page had handled at the last answer, while asking on.
  std::optional<std::uint64_t> answered_events_;
};

}  // namespace tarno::desktop::platform
