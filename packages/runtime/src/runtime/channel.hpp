#pragma once

// A multi-producer, single-consumer queue of values. Bounded channels make senders wait while
// the queue is full (back-pressure); unbounded ones never make them wait.
//
// Closing: when every Sender is gone (or the Receiver calls close), the receiver still gets
// every value already queued and then std::nullopt. When the Receiver is gone (or closed),
// every send fails and reports false. Every wait can be raced and cancelled without losing a
// value.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/detail/waiters.hpp"

namespace tarno::runtime {

namespace detail {
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : capacity(capacity) {}
  std::mutex mutex;
  std::deque<T> items;
  std::size_t capacity;
  std::size_t senders = 1;
  bool closed = false;  // by the receiver: no more sends
  Waiters readers{mutex};
  Waiters writers{mutex};
};
}  // namespace detail

enum class TrySend { sent, full, closed };

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->readers.wake_all();
  }

  // Waits for room; false (value dropped) when the receiver is gone or closed.
  boost::asio::awaitable<bool> send(T value) const {
    // Not a coroutine itself: g++ 12 destroys a class prvalue passed straight to a coroutine
    // twice, so the value reaches the coroutine below as an xvalue.
    return send_to(state_, std::move(value));
  }

  // Never waits. On `full` or `closed` the value is dropped.
  TrySend try_send(T value) const {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return TrySend::closed;
    if (state_->items.size() >= state_->capacity) return TrySend::full;
    state_->items.push_back(std::move(value));
    state_->readers.wake_one();
    return TrySend::sent;
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

 private:
  static boost::asio::awaitable<bool> send_to(std::shared_ptr<detail::ChannelState<T>> state,
                                              T value) {
    std::unique_lock lock(state->mutex);
    if (!state->closed && state->items.size() < state->capacity)
      co_await detail::Waiters::before_taking(lock);
    while (true) {
      if (state->closed) co_return false;
      if (state->items.size() < state->capacity) {
        state->items.push_back(std::move(value));
        state->readers.wake_one();
        co_return true;
      }
      if (!co_await state->writers.wait(lock)) {
        lock.lock();
        state->writers.wake_one();
        detail::Waiters::throw_aborted();
      }
      lock.lock();
    }
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->items.clear();
    state_->writers.wake_all();
  }

  // The next value; std::nullopt once every sender is gone (or the channel closed) and the
  // queue is empty.
  boost::asio::awaitable<std::optional<T>> receive() {
    auto state = state_;
    std::unique_lock lock(state->mutex);
    if (!state->items.empty()) co_await detail::Waiters::before_taking(lock);
    while (true) {
      if (!state->items.empty()) {
        std::optional<T> value(std::move(state->items.front()));
        state->items.pop_front();
        state->writers.wake_one();
        co_return value;
      }
      if (state->senders == 0 || state->closed) co_return std::nullopt;
      if (!co_await state->readers.wait(lock)) {
        lock.lock();
        state->readers.wake_one();
        detail::Waiters::throw_aborted();
      }
      lock.lock();
    }
  }

  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->items.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->items.front()));
    state_->items.pop_front();
    state_->writers.wake_one();
    return value;
  }

  // Refuses further sends; what is queued can still be received.
  void close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->writers.wake_all();
    state_->readers.wake_all();
  }

  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that holds at most `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> make_unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>(std::numeric_limits<std::size_t>::max());
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tarno::runtime
