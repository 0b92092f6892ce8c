/*
 * Keeps a tree of flags in which a cancellation travels down to the descendants. A state holds its
 * children weakly and its parent strongly, so they form no ownership cycle. `cancel` sets the flag
 * and empties both lists under the lock; `child` and `on_cancel` test the flag under that same
 * lock, so whatever they add is either found by `cancel` or sees the flag set.
 */
#include "runtime/cancellation.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/detail/waiters.hpp"

namespace tarno::runtime {

struct CancellationToken::Registration::State {
  std::mutex mutex;
  bool cancelled = false;
  detail::Waiters waiters{mutex};
  std::vector<std::weak_ptr<State>> children;
  // Keeps the chain to the root alive for as long as a descendant lives, even when the
  // handles of the tokens between them are gone.
  std::shared_ptr<State> parent;
  std::size_t prune_at = 8;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t next_id = 1;

  void cancel() {
    std::vector<std::weak_ptr<State>> to_cancel;
    std::map<std::uint64_t, std::function<void()>> to_call;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      cancelled = true;
      waiters.wake_all();
      to_cancel.swap(children);
      to_call.swap(callbacks);
    }
    // Runs unlocked, since a callback may use this token again and the mutex is not recursive. Ids
    // only grow, so callbacks run in order of registration, ahead of the children's.
    for (auto& [id, callback] : to_call) callback();
    for (auto& weak : to_cancel)
      if (auto child = weak.lock()) child->cancel();
  }
};

CancellationToken::CancellationToken() : state_(std::make_shared<Registration::State>()) {}

CancellationToken::CancellationToken(std::shared_ptr<Registration::State> state)
    : state_(std::move(state)) {}

void CancellationToken::cancel() const {
  state_->cancel();
}

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

CancellationToken CancellationToken::child() const {
  auto child = std::make_shared<Registration::State>();
  child->parent = state_;
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled) {
    child->cancelled = true;
  } else {
    auto& children = state_->children;
    // Sweeping only at a threshold that follows the survivors spares a full scan per child: 8
    // entries with 5 alive shrink to 5, and the next sweep comes at 10.
    if (children.size() >= state_->prune_at) {
      std::erase_if(children, [](const auto& weak) { return weak.expired(); });
      state_->prune_at = std::max<std::size_t>(8, children.size() * 2);
    }
    children.push_back(child);
  }
  return CancellationToken(std::move(child));
}

boost::asio::awaitable<void> CancellationToken::cancelled() const {
  auto state = state_;  // the token may be a temporary
  std::unique_lock lock(state->mutex);
  if (state->cancelled) co_return;
  if (!co_await state->waiters.wait(lock)) detail::Waiters::throw_aborted();
}

CancellationToken::Registration CancellationToken::on_cancel(std::function<void()> callback) const {
  Registration registration;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      registration.state_ = state_;
      registration.id_ = state_->next_id++;
      state_->callbacks.emplace(registration.id_, std::move(callback));
      return registration;
    }
  }
  // Called after the lock is released; the registration returned is empty and withdraws nothing.
  callback();
  return registration;
}

CancellationToken::Registration& CancellationToken::Registration::operator=(
    Registration&& other) noexcept {
  if (this != &other) {
    // Takes over the old registration, whose callback is withdrawn when `dropped` goes out of
    // scope.
    Registration dropped(std::move(*this));
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancellationToken::Registration::~Registration() {
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mutex);
    // Finds nothing once `cancel` has taken the callbacks out.
    state->callbacks.erase(id_);
  }
}

}  // namespace tarno::runtime
