/*
 * Queues tasks for an owner to run by hand, and lets links outlive the dispatcher they post to.
 * Links and dispatcher share a line whose target is cleared under its mutex, so a link either
 * finishes its post first or finds null. The queue has a mutex of its own, released before a task
 * runs, so a task may post again.
 */
#include "reactive/dispatcher.hpp"

#include <utility>

namespace tarno::reactive {

Dispatcher::Dispatcher() : line_(std::make_shared<detail::DispatcherLine>()) {
  line_->target = this;
}

Dispatcher::~Dispatcher() {
  close_links();
}

void Dispatcher::close_links() {
  std::lock_guard lock(line_->mutex);
  line_->target = nullptr;
}

void DispatcherLink::post(Task task) const {
  {
    std::lock_guard lock(line_->mutex);
    if (line_->target) {
      line_->target->post(std::move(task));
      return;
    }
  }
  // A task that comes after the dispatcher closed is destroyed here, outside the lock: what it
  // holds may post as it goes.
}

ManualDispatcher::ManualDispatcher(std::function<void()> wake) : wake_(std::move(wake)) {}

ManualDispatcher::~ManualDispatcher() {
  // The base destructor would be too late: by then queue_ and mutex_ are gone, and a link could
  // still reach post().
  close_links();
}

void ManualDispatcher::post(Task task) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    was_empty = queue_.empty();
    queue_.push_back(std::move(task));
  }
  if (was_empty && wake_) wake_();
}

std::size_t ManualDispatcher::run_pending() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  std::size_t ran = 0;
  for (auto& task : batch) {
    task();
    ++ran;
  }
  return ran;
}

std::size_t ManualDispatcher::run_until_idle(std::size_t limit) {
  std::size_t ran = 0;
  while (ran < limit) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
  return ran;
}

bool ManualDispatcher::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

}  // namespace tarno::reactive
