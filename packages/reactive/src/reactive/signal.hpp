#pragma once

// State cells and derived values. Reading a signal while a component renders
// (or an effect or memo runs) subscribes that reader; writing tells every
// subscriber. Handles compare by identity. UI thread only: other threads post
// their writes through the Dispatcher (debug builds abort on a write from
// another thread once a Root exists).

#include <cassert>
#include <concepts>
#include <functional>
#include <memory>
#include <utility>

#include "reactive/detail/tracking.hpp"

namespace tarno::reactive {

namespace detail {
template <class T>
struct SignalState final : Source {
  explicit SignalState(T v) : value(std::move(v)) {}
  T value;
};
}  // namespace detail

template <class T>
class Signal {
 public:
  // A null handle; give it a real one before use.
  Signal() = default;
  explicit Signal(T initial)
      : state_(std::make_shared<detail::SignalState<T>>(std::move(initial))) {}

  // Subscribing reads. The reference stays valid until the next write.
  const T& read() const {
    assert(state_);
    state_->track();
    return state_->value;
  }
  T get() const { return read(); }
  const T& operator()() const { return read(); }
  // Reads without subscribing.
  const T& peek() const {
    assert(state_);
    return state_->value;
  }

  // Writing a value equal to the current one (for types with ==) changes
  // nothing and re-renders nobody; notify() is for readers that must re-run
  // on every write.
  void set(T value) const {
    assert(state_);
    if constexpr (std::equality_comparable<T>) {
      if (state_->value == value) return;
    }
    state_->value = std::move(value);
    state_->notify();
  }
  // Tells every subscriber, whether or not the value changed.
  void notify() const {
    assert(state_);
    state_->notify();
  }
  // Changes the value in place, then tells subscribers (always: an in-place
  // change is not compared).
  template <class F>
  void update(F&& change) const {
    assert(state_);
    std::forward<F>(change)(state_->value);
    state_->notify();
  }

  explicit operator bool() const { return static_cast<bool>(state_); }
  bool operator==(const Signal& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<detail::SignalState<T>> state_;
};

namespace detail {
template <class T>
class MemoState final : public Source, public Observer {
 public:
  explicit MemoState(std::function<T()> compute)
      : compute_(std::move(compute)), value_(evaluate()) {}

  const T& value() const { return value_; }
  void set_compute(std::function<T()> compute) { compute_ = std::move(compute); }
  void dispose() { clear_sources(); }

  // Recomputes at once and tells readers only when the value changed.
  void source_changed() override {
    T next = evaluate();
    if constexpr (std::equality_comparable<T>) {
      if (next == value_) return;
    }
    value_ = std::move(next);
    notify();
  }

 private:
  T evaluate() {
    clear_sources();
    ObserverScope scope(this);
    return compute_();
  }
  std::function<T()> compute_;
  T value_;
};
}  // namespace detail

// A value derived from signals, recomputed when they change.
template <class T>
class Memo {
 public:
  Memo() = default;
  explicit Memo(std::shared_ptr<detail::MemoState<T>> state) : state_(std::move(state)) {}

  const T& read() const {
    assert(state_);
    state_->track();
    return state_->value();
  }
  T get() const { return read(); }
  const T& operator()() const { return read(); }
  const T& peek() const { return state_->value(); }

  bool operator==(const Memo& other) const { return state_ == other.state_; }
  const std::shared_ptr<detail::MemoState<T>>& state() const { return state_; }

 private:
  std::shared_ptr<detail::MemoState<T>> state_;
};

template <class T>
Signal<T> make_signal(T initial) {
  return Signal<T>(std::move(initial));
}

template <class F>
auto make_memo(F compute) -> Memo<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  return Memo<T>(std::make_shared<detail::MemoState<T>>(std::function<T()>(std::move(compute))));
}

// Runs fn without subscribing whoever is rendering to what fn reads.
template <class F>
decltype(auto) untrack(F&& fn) {
  detail::ObserverScope scope(nullptr);
  return std::forward<F>(fn)();
}

}  // namespace tarno::reactive
