#pragma once

// The suspended coroutines of one synchronisation object (channel, semaphore, notification,
// cancellation token), guarded by that object's own mutex. A waiter wakes when the owner picks
// it or when its operation is cancelled (Asio per-operation cancellation, as used by
// `awaitable_operators` and parallel groups), so every wait can be raced safely. A wait that
// finds what it waits for at once goes through before_taking first, so that it does not take it
// for a race it has already lost.
//
// Completions are always posted to the waiter's own executor, never run inline, so a waker
// never runs another coroutine while holding the owner's mutex. Racing waits must run on a
// strand (the runtime's tasks do): Asio's cancellation signals are not thread-safe. A wait that
// can be cancelled on a plain executor of a runtime of several threads stops the program
// (serial_executor.hpp).

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <mutex>

namespace tarno::runtime::detail {

class Waiters {
 public:
  explicit Waiters(std::mutex& owner_mutex);
  // Waiters still suspended are woken with a cancellation.
  ~Waiters();
  Waiters(const Waiters&) = delete;
  Waiters& operator=(const Waiters&) = delete;

  // Registers the calling coroutine at the back, releases `lock` (which must hold the owner's
  // mutex) and suspends until woken by wake_one or wake_all. Throws operation_aborted when the
  // wait was cancelled before the wake-up. Returns false when the caller was cancelled after
  // it was woken: the owner must then pass on what the wake-up gave it (wake the next waiter,
  // or release the permit it was handed) and call throw_aborted.
  boost::asio::awaitable<bool> wait(std::unique_lock<std::mutex>& lock);

  // With the owner's mutex held. wake_one wakes the oldest waiter; false when none waited.
  bool wake_one();
  std::size_t wake_all();
  bool empty() const;
  std::size_t size() const;

  [[noreturn]] static void throw_aborted();

  // Called by a wait that found what it waits for at once, before it takes it, with the owner's
  // mutex held in `lock`. The other side of a race may have ended already, its completion
  // queued but not yet run: the race has not cancelled this side yet, and would drop what it
  // took. So a wait that can be cancelled lets what is queued on its executor run first, and
  // throws operation_aborted, having taken nothing, when that cancelled it. Returns with `lock`
  // held; the mutex may have been free meanwhile, so the caller looks again.
  static boost::asio::awaitable<void> before_taking(std::unique_lock<std::mutex>& lock);
  // The same for a wait that has no mutex (an interval's tick).
  static boost::asio::awaitable<void> before_taking();

  struct Node;
  struct Canceller;

 private:
  static boost::asio::awaitable<void> hop_before_taking(std::unique_lock<std::mutex>* lock);
  void unlink(Node& node);
  std::mutex& mutex_;
  std::shared_ptr<Node> head_;  // sentinel of a circular list
  std::size_t size_ = 0;
};

}  // namespace tarno::runtime::detail
