#pragma once

#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>

#include "reactive/dispatcher.hpp"
#include "reactive/future.hpp"

namespace tarno::reactive {

// Somewhere to run blocking work off the UI thread.
class Worker {
 public:
  virtual ~Worker() = default;
  virtual void run(Task job) = 0;
};

// Queues jobs until the owner runs them: tests decide when work finishes.
class ManualWorker final : public Worker {
 public:
  void run(Task job) override;
  std::size_t run_all();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Task> jobs_;
};

// Runs fn(cancel_token) on the worker and completes the future with its
// result. A job whose future was cancelled before it started is skipped.
template <class F>
auto run_on(Worker& worker, F fn) -> Future<std::invoke_result_t<F&, const CancelToken&>> {
  using T = std::invoke_result_t<F&, const CancelToken&>;
  auto [promise, future] = make_promise<T>();
  worker.run([promise = std::move(promise), fn = std::move(fn)]() mutable {
    if (promise.cancelled()) return;
    promise.resolve(fn(promise.cancel_token()));
  });
  return std::move(future);
}

}  // namespace tarno::reactive
