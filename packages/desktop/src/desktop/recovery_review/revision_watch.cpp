/*
 * A change counter and its list of waiting subscribers sit in one RevisionState, shared by the
 * channel and its subscriptions and guarded by its mutex. A subscriber calls next for a future and
 * calls it again for the following change. A bump takes the waiting promises out under the lock
 * and resolves them after releasing it.
 */
#include "desktop/recovery_review/revision_watch.hpp"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarno::desktop::recovery_review {

namespace detail {

struct SubscriberState {
  std::uint64_t seen = 0;
  std::optional<reactive::Promise<std::uint64_t>> waiting;
};

struct RevisionState {
  std::mutex mutex;
  std::uint64_t value = 0;
  // Subscribers with a wait in progress; a cancelled wait is dropped at the next bump.
  std::vector<std::weak_ptr<SubscriberState>> waiters;
};

}  // namespace detail

reactive::Future<std::uint64_t> RevisionSubscription::next() {
  auto [promise, future] = reactive::make_promise<std::uint64_t>();
  std::unique_lock lock(channel_->mutex);
  // Bumps between two waits merge: with 3 seen and the counter at 5, the wait completes at once
  // with 5.
  if (channel_->value > self_->seen) {
    self_->seen = channel_->value;
    lock.unlock();
    promise.resolve(self_->seen);
    return std::move(future);
  }
  // A subscriber whose wait is still stored is already in the list, so it is not added twice.
  if (!self_->waiting) channel_->waiters.push_back(self_);
  self_->waiting = std::move(promise);
  return std::move(future);
}

RevisionChannel::RevisionChannel() : state_(std::make_shared<detail::RevisionState>()) {}

void RevisionChannel::bump() const {
  std::vector<std::pair<reactive::Promise<std::uint64_t>, std::uint64_t>> wake;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->value;
    for (auto& weak : state_->waiters) {
      auto subscriber = weak.lock();
      if (!subscriber || !subscriber->waiting) continue;
      // Marked as seen here, so that the following wait needs a later bump and does not complete
      // again with this value.
      subscriber->seen = state_->value;
      wake.emplace_back(std::move(*subscriber->waiting), state_->value);
      subscriber->waiting.reset();
    }
    state_->waiters.clear();
  }
  // Outside the channel's lock: completing a wait posts to the UI thread's queue.
  for (auto& [promise, value] : wake) promise.resolve(value);
}

std::uint64_t RevisionChannel::current() const {
  std::lock_guard lock(state_->mutex);
  return state_->value;
}

RevisionSubscription RevisionChannel::subscribe() const {
  auto self = std::make_shared<detail::SubscriberState>();
  std::lock_guard lock(state_->mutex);
  self->seen = state_->value;
  return RevisionSubscription(state_, std::move(self));
}

}  // namespace tarno::desktop::recovery_review
