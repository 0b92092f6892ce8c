/*
 * A wake-up goes to a queued waiter or into one flag, so three notify_one calls with nobody
 * waiting leave a single wake-up.
 */
#include "runtime/notify.hpp"

namespace tarno::runtime {

Notify::Notify() : waiters_(mutex_) {}

void Notify::notify_one() {
  std::lock_guard lock(mutex_);
  if (!waiters_.wake_one()) stored_ = true;
}

void Notify::notify_all() {
  std::lock_guard lock(mutex_);
  waiters_.wake_all();
}

boost::asio::awaitable<void> Notify::notified() {
  std::unique_lock lock(mutex_);
  if (stored_) co_await detail::Waiters::before_taking(lock);
  // Checked again because before_taking may have let go of the mutex and another caller taken the
  // wake-up.
  if (stored_) {
    stored_ = false;
    co_return;
  }
  if (!co_await waiters_.wait(lock)) {
    lock.lock();
    if (!waiters_.wake_one()) stored_ = true;
    detail::Waiters::throw_aborted();
  }
}

}  // namespace tarno::runtime
