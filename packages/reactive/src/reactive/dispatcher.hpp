#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tarno::reactive {

using Task = std::move_only_function<void()>;

// The way onto the UI thread. post() may be called from any thread; tasks run
// on the UI thread in the order they were posted.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual void post(Task task) = 0;
};

// A dispatcher whose queue the owner drains by hand, on the thread that acts
// as the UI thread. Tests use it directly; a window shell can drain it from
// its main loop after being woken.
class ManualDispatcher final : public Dispatcher {
 public:
  // `wake` is called (from the posting thread) when the queue turns non-empty.
  explicit ManualDispatcher(std::function<void()> wake = {});

  void post(Task task) override;

  // Runs the tasks that were queued when the call began; returns how many ran.
  std::size_t run_pending();
  // Runs tasks until the queue is empty, also those posted meanwhile, but at
  // most `limit` of them; returns how many ran.
  std::size_t run_until_idle(std::size_t limit = 1'000'000);
  bool idle() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Task> queue_;
  std::function<void()> wake_;
};

}  // namespace tarno::reactive
