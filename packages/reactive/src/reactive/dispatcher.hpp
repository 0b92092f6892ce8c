#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tarno::reactive {

using Task = std::move_only_function<void()>;

class Dispatcher;

namespace detail {
struct DispatcherLine {
  std::mutex mutex;
  Dispatcher* target = nullptr;
};
}  // namespace detail

// Posts to a dispatcher from work that may outlive it: a future resolved on
// another thread after the window, or a test's app, is gone. Once the
// dispatcher is destroyed, posts are dropped.
class DispatcherLink {
 public:
  void post(Task task) const;

 private:
  friend class Dispatcher;
  explicit DispatcherLink(std::shared_ptr<detail::DispatcherLine> line) : line_(std::move(line)) {}
  std::shared_ptr<detail::DispatcherLine> line_;
};

// The way onto the UI thread. post() may be called from any thread; tasks run
// on the UI thread in the order they were posted.
class Dispatcher {
 public:
  Dispatcher();
  virtual ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  virtual void post(Task task) = 0;
  DispatcherLink link() const { return DispatcherLink(line_); }

 protected:
  // Final dispatchers call this first in their destructor: it waits for a
  // post through a link that is under way, and drops every later one.
  void close_links();

 private:
  std::shared_ptr<detail::DispatcherLine> line_;
};

// A dispatcher whose queue the owner drains by hand, on the thread that acts
// as the UI thread. Tests use it directly; a window shell can drain it from
// its main loop after being woken.
class ManualDispatcher final : public Dispatcher {
 public:
  // `wake` is called (from the posting thread) when the queue turns non-empty.
  explicit ManualDispatcher(std::function<void()> wake = {});
  ~ManualDispatcher() override;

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
