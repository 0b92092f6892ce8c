#pragma once

// A minimal one-shot value that completes later, possibly on another thread.
// Deliberately small: no chaining, no executors. Components hand futures to
// spawn() or use_resource(), which bring the value back to the UI thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tarno::reactive {

// The value of a future that only signals completion.
struct Done {
  bool operator==(const Done&) const = default;
};

// Lets the producer of a value notice that nobody waits for it any more.
class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  bool cancelled() const { return flag_->load(std::memory_order_acquire); }
  void cancel() const { flag_->store(true, std::memory_order_release); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

namespace detail {
template <class T>
struct FutureState {
  std::mutex mutex;
  std::optional<T> value;
  std::move_only_function<void(T)> continuation;
  bool consumed = false;
  CancelToken token;
};
}  // namespace detail

template <class T>
class Future;

template <class T>
class Promise {
 public:
  // Completes the future. The first call wins; later ones are ignored.
  // Runs the continuation, if one is attached, on the calling thread.
  void resolve(T value) const {
    std::move_only_function<void(T)> run;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->consumed || state_->value) return;
      if (state_->continuation) {
        run = std::move(state_->continuation);
        state_->consumed = true;
      } else {
        state_->value.emplace(std::move(value));
        return;
      }
    }
    run(std::move(value));
  }
  const CancelToken& cancel_token() const { return state_->token; }
  bool cancelled() const { return state_->token.cancelled(); }

 private:
  template <class U>
  friend std::pair<Promise<U>, Future<U>> make_promise();
  explicit Promise(std::shared_ptr<detail::FutureState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Future {
 public:
  // Attaches the one continuation. Runs at once, on this thread, if the value
  // is there already; otherwise later on the thread that resolves.
  void then(std::move_only_function<void(T)> continuation) {
    std::optional<T> ready;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->consumed || state_->token.cancelled()) return;
      if (!state_->value) {
        state_->continuation = std::move(continuation);
        return;
      }
      ready = std::move(state_->value);
      state_->value.reset();
      state_->consumed = true;
    }
    continuation(std::move(*ready));
  }
  // Drops the continuation and tells the producer to stop.
  void cancel() const {
    std::move_only_function<void(T)> drop;
    {
      std::lock_guard lock(state_->mutex);
      state_->token.cancel();
      drop = std::move(state_->continuation);
    }
  }
  const CancelToken& cancel_token() const { return state_->token; }

 private:
  template <class U>
  friend std::pair<Promise<U>, Future<U>> make_promise();
  explicit Future(std::shared_ptr<detail::FutureState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
std::pair<Promise<T>, Future<T>> make_promise() {
  auto state = std::make_shared<detail::FutureState<T>>();
  return {Promise<T>(state), Future<T>(state)};
}

template <class T>
Future<T> ready_future(T value) {
  auto [promise, future] = make_promise<T>();
  promise.resolve(std::move(value));
  return std::move(future);
}

}  // namespace tarno::reactive
