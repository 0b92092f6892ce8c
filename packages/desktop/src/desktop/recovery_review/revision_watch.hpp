#pragma once

// A single-value watch channel carrying a change counter. The broker bumps it on its own
// thread; a dialog on the UI thread waits for the next value through a future, which the bump
// completes (spawn brings it back to the UI thread).

#include <cstdint>
#include <memory>

#include "reactive/future.hpp"

namespace tarno::desktop::recovery_review {

namespace detail {
struct RevisionState;
struct SubscriberState;
}  // namespace detail

class RevisionSubscription {
 public:
  // Completes with the counter once it is above the last value this subscription saw; at once
  // when it already is. One wait at a time.
  reactive::Future<std::uint64_t> next();

 private:
  friend class RevisionChannel;
  RevisionSubscription(std::shared_ptr<detail::RevisionState> channel,
                       std::shared_ptr<detail::SubscriberState> self)
      : channel_(std::move(channel)), self_(std::move(self)) {}
  std::shared_ptr<detail::RevisionState> channel_;
  std::shared_ptr<detail::SubscriberState> self_;
};

class RevisionChannel {
 public:
  RevisionChannel();
  // Adds 1 and wakes every waiting subscriber.
  void bump() const;
  std::uint64_t current() const;
  // The current value counts as seen.
  RevisionSubscription subscribe() const;

 private:
  std::shared_ptr<detail::RevisionState> state_;
};

}  // namespace tarno::desktop::recovery_review
