#pragma once

// A counting semaphore with first-come, first-served waiters: a released permit goes straight
// to the oldest waiter, and try_acquire never jumps the queue.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <mutex>
#include <optional>

#include "runtime/detail/waiters.hpp"

namespace tarno::runtime {

class Semaphore;

// One permit, given back when dropped.
class SemaphorePermit {
 public:
  SemaphorePermit(SemaphorePermit&& other) noexcept;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  ~SemaphorePermit();
  void release();

 private:
  friend class Semaphore;
  explicit SemaphorePermit(Semaphore* owner) : owner_(owner) {}
  Semaphore* owner_;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  boost::asio::awaitable<SemaphorePermit> acquire();
  std::optional<SemaphorePermit> try_acquire();
  void add_permits(std::size_t count);
  std::size_t available() const;

 private:
  friend class SemaphorePermit;
  void release_one();
  mutable std::mutex mutex_;
  std::size_t permits_;
  detail::Waiters waiters_;
};

// A first-come, first-served asynchronous mutual-exclusion lock (one permit).
class AsyncLock {
 public:
  using Guard = SemaphorePermit;
  AsyncLock() : permit_(1) {}
  boost::asio::awaitable<Guard> lock() { return permit_.acquire(); }
  std::optional<Guard> try_lock() { return permit_.try_acquire(); }

 private:
  Semaphore permit_;
};

}  // namespace tarno::runtime
