#pragma once

// Threads for work that blocks (a Station session waits on its peer's frames), so that it never
// holds the service's I/O thread. Each piece of work runs on a small stack of its own, and its
// thread is joined as soon as the work returns: a burst of connections leaves no threads or
// stacks behind it. A thread the system will not start is reported, never thrown.

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace tarno::test_service {

// Makes every thread allocate from the process's one malloc arena: each arena of a thread's own
// reserves 64 MiB of address space for the rest of the process, so a burst of connections would
// leave the service mapping far more than it holds. The service's threads are few and mostly
// wait. Called by the program before its first thread, and by tests that measure what it maps.
void allocate_from_one_arena();

class WorkThreads {
 public:
  WorkThreads();   // throws std::system_error when not even the joining thread starts
  ~WorkThreads();  // waits for every piece of work to return
  WorkThreads(const WorkThreads&) = delete;
  WorkThreads& operator=(const WorkThreads&) = delete;

  // Runs `work` on a thread of its own; false, with `work` not run, when no thread could start.
  bool start(std::function<void()> work);
  // The threads started and not joined yet: those at work, and those whose work has just
  // returned, for a moment.
  std::size_t unjoined();

 private:
  static void* run(void* started);
  void join_ended();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t live_ = 0;
  std::vector<pthread_t> ended_;  // their work has returned: only the join is left
  bool stopping_ = false;
  pthread_t joiner_{};
};

}  // namespace tarno::test_service
