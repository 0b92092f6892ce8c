#include "test_service/work_threads.hpp"

#include <malloc.h>

#include <memory>
#include <system_error>
#include <utility>

namespace tarno::test_service {
namespace {

// A session's work parses frames of up to 2 MiB without recursion (peer JSON is bounded in
// depth) and signs small records: every Station test passes with half this under the sanitizer.
// The system's default (8 MiB) is what each stack the thread library keeps for reuse would map.
constexpr std::size_t kStackBytes = 256 * 1024;

struct Started {
  WorkThreads* owner;
  std::function<void()> work;
};

// 0, or the error pthread_create gave.
int start_thread(pthread_t& thread, void* (*body)(void*), void* argument) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) return error;
  int error = pthread_attr_setstacksize(&attributes, kStackBytes);
  if (error == 0) error = pthread_create(&thread, &attributes, body, argument);
  pthread_attr_destroy(&attributes);
  return error;
}

}  // namespace

void allocate_from_one_arena() {
  mallopt(M_ARENA_MAX, 1);
}

WorkThreads::WorkThreads() {
  const int error = start_thread(
      joiner_,
      [](void* self) -> void* {
        static_cast<WorkThreads*>(self)->join_ended();
        return nullptr;
      },
      this);
  if (error != 0) throw std::system_error(error, std::generic_category(), "a thread to join");
}

WorkThreads::~WorkThreads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  pthread_join(joiner_, nullptr);
}

bool WorkThreads::start(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    ++live_;
  }
  auto started = std::make_unique<Started>(Started{this, std::move(work)});
  pthread_t thread;
  if (start_thread(thread, &WorkThreads::run, started.get()) != 0) {
    {
      std::lock_guard lock(mutex_);
      --live_;
    }
    changed_.notify_all();
    return false;
  }
  started.release();  // the thread owns it now
  return true;
}

std::size_t WorkThreads::unjoined() {
  std::lock_guard lock(mutex_);
  return live_;
}

void* WorkThreads::run(void* argument) {
  std::unique_ptr<Started> started(static_cast<Started*>(argument));
  started->work();
  WorkThreads& owner = *started->owner;
  started.reset();  // what the work held (a connection) goes before the thread counts as ended
  {
    std::lock_guard lock(owner.mutex_);
    owner.ended_.push_back(pthread_self());
  }
  owner.changed_.notify_all();
  return nullptr;
}

// The joining thread: joins each thread once its work has returned, until the owner stops and
// no thread is left.
void WorkThreads::join_ended() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return !ended_.empty() || (stopping_ && live_ == 0); });
    if (ended_.empty()) return;
    const auto ended = std::exchange(ended_, {});
    lock.unlock();
    for (const pthread_t thread : ended) pthread_join(thread, nullptr);
    lock.lock();
    live_ -= ended.size();
  }
}

}  // namespace tarno::test_service
