#include "desktop/platform/input_order.hpp"

#include <algorithm>

namespace tarno::desktop::platform {

bool InputOrder::may_go(Kind kind) const {
  switch (kind) {
    case Kind::key_press:
      return buttons_seen_ >= buttons_sent_;
    case Kind::button_press:
      return keys_seen_ >= keys_sent_;
    case Kind::other:
      // What it follows went before it.
      return true;
  }
  return true;
}

void InputOrder::sent(Kind kind) {
  if (kind == Kind::key_press) ++keys_sent_;
  if (kind == Kind::button_press) ++buttons_sent_;
}

InputOrder::Arrival InputOrder::arrive(Kind kind) {
  if (held_.empty() && may_go(kind)) {
    sent(kind);
    return {};
  }
  const Ticket ticket = next_++;
  held_.push_back({ticket, kind});
  return {false, ticket};
}

std::vector<InputOrder::Ticket> InputOrder::release() {
  std::vector<Ticket> out;
  while (!held_.empty() && may_go(held_.front().kind)) {
    sent(held_.front().kind);
    out.push_back(held_.front().ticket);
    held_.pop_front();
  }
  // An answer asked before these went says nothing of them.
  if (!out.empty()) answered_events_.reset();
  return out;
}

std::vector<InputOrder::Ticket> InputOrder::page_saw(std::uint64_t keys, std::uint64_t buttons) {
  keys_seen_ = std::max(keys_seen_, keys + keys_given_up_);
  buttons_seen_ = std::max(buttons_seen_, buttons + buttons_given_up_);
  // The page saw more than went through here (a double click the view turns into two presses):
  // nothing of it is owed. An event given up on that reaches the page after all is counted as
  // the next one's, so one later wait ends early, once: the price of a miss costing one wait.
  keys_sent_ = std::max(keys_sent_, keys_seen_);
  buttons_sent_ = std::max(buttons_sent_, buttons_seen_);
  return release();
}

std::vector<InputOrder::Ticket> InputOrder::page_reset() {
  keys_sent_ = keys_seen_ = buttons_sent_ = buttons_seen_ = 0;
  keys_given_up_ = buttons_given_up_ = 0;
  ++page_;
  answered_events_.reset();
  std::vector<Ticket> out;
  for (const Held& h : held_) {
    sent(h.kind);
    out.push_back(h.ticket);
  }
  held_.clear();
  return out;
}

std::vector<InputOrder::Ticket> InputOrder::give_up() {
  keys_given_up_ += keys_sent_ - keys_seen_;
  buttons_given_up_ += buttons_sent_ - buttons_seen_;
  keys_seen_ = keys_sent_;
  buttons_seen_ = buttons_sent_;
  return release();
}

InputOrder::Answered InputOrder::page_answered(Ask ask, const Answer& answer) {
  if (ask != page_) return {};
  Answered out{page_saw(answer.keys, answer.buttons)};
  if (!holding()) {
    answered_events_.reset();
    return out;
  }
  if (answered_events_ == answer.events) {
    answered_events_.reset();
    const auto rest = give_up();
    out.go.insert(out.go.end(), rest.begin(), rest.end());
    return out;
  }
  answered_events_ = answer.events;
  out.ask_again = true;
  return out;
}

}  // namespace tarno::desktop::platform
