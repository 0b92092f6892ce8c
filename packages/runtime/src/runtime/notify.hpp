#pragma once

// A notification: tasks wait for a signal from another task. notify_one wakes the oldest
// waiter, or, when nobody waits, stores one wake-up for the next notified(); notify_all wakes
// every current waiter and stores nothing.

#include <boost/asio/awaitable.hpp>
#include <mutex>

#include "runtime/detail/waiters.hpp"

namespace tarno::runtime {

class Notify {
 public:
  Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_one();
  void notify_all();
  boost::asio::awaitable<void> notified();

 private:
  std::mutex mutex_;
  bool stored_ = false;
  detail::Waiters waiters_;
};

}  // namespace tarno::runtime
