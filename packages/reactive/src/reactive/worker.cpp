/*
 * Queues jobs under a mutex and runs them first in, first out, on the thread that calls run_all().
 */
#include "reactive/worker.hpp"

namespace tarno::reactive {

void ManualWorker::run(Task job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
}

std::size_t ManualWorker::run_all() {
  std::size_t ran = 0;
  for (;;) {
    Task job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return ran;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the mutex released, so a job may queue another, which this same loop then picks
    // up.
    job();
    ++ran;
  }
}

std::size_t ManualWorker::pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace tarno::reactive
