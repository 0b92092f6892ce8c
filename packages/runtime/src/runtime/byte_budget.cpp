/*
 * Lends out a fixed number of bytes and makes takers wait until theirs fit. `take` adds to `held`
 * under the lock and wraps the amount in a shared HeldBytes, whose destructor subtracts it and
 * wakes the waiters. The budget and its shares all own the state, so a share may outlive the
 * budget.
 */
#include "runtime/byte_budget.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "runtime/detail/waiters.hpp"

namespace tarno::runtime {

namespace detail {

struct ByteBudgetState {
  explicit ByteBudgetState(std::size_t capacity) : capacity(capacity) {}
  std::mutex mutex;
  std::size_t capacity;
  std::size_t held = 0;
  bool closed = false;
  Waiters waiters{mutex};
};

struct HeldBytes {
  std::shared_ptr<ByteBudgetState> state;
  std::size_t bytes;
  ~HeldBytes() {
    std::lock_guard lock(state->mutex);
    state->held -= bytes;
    state->waiters.wake_all();  // each looks again whether it fits now
  }
};

}  // namespace detail

std::size_t ByteShare::bytes() const {
  return held_ ? held_->bytes : 0;
}

ByteBudget::ByteBudget(std::size_t capacity)
    : state_(std::make_shared<detail::ByteBudgetState>(std::max<std::size_t>(capacity, 1))) {}

boost::asio::awaitable<std::optional<ByteShare>> ByteBudget::take(std::size_t bytes) {
  auto state = state_;
  // Uncapped, a larger request would never fit: with a capacity of 100, 250 becomes 100 and waits
  // until nothing is held.
  bytes = std::min(bytes, state->capacity);
  std::unique_lock lock(state->mutex);
  while (true) {
    if (state->closed) co_return std::nullopt;
    if (state->held + bytes <= state->capacity) {
      state->held += bytes;
      lock.unlock();
      co_return ByteShare(std::make_shared<const detail::HeldBytes>(state, bytes));
    }
    // Waking is no promise of room, hence the new look at `closed` and `held`.
    if (!co_await state->waiters.wait(lock)) detail::Waiters::throw_aborted();
    lock.lock();
  }
}

void ByteBudget::close() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->waiters.wake_all();
}

std::size_t ByteBudget::held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

}  // namespace tarno::runtime
