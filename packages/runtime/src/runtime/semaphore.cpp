/*
 * Hands out permits in arrival order: acquire and try_acquire take from the count only while
 * nobody is queued, and release_one offers a returned permit to a waiter before raising the count.
 * One mutex guards both. A permit keeps a plain pointer to its semaphore, which must outlive it.
 */
#include "runtime/semaphore.hpp"

#include <utility>

namespace tarno::runtime {

SemaphorePermit::SemaphorePermit(SemaphorePermit&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)) {}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

SemaphorePermit::~SemaphorePermit() {
  release();
}

void SemaphorePermit::release() {
  // Clearing owner_ first makes a second release, or the destructor after one, do nothing.
  if (auto* owner = std::exchange(owner_, nullptr)) owner->release_one();
}

Semaphore::Semaphore(std::size_t permits) : permits_(permits), waiters_(mutex_) {}

boost::asio::awaitable<SemaphorePermit> Semaphore::acquire() {
  std::unique_lock lock(mutex_);
  if (permits_ > 0 && waiters_.empty()) co_await detail::Waiters::before_taking(lock);
  if (permits_ > 0 && waiters_.empty()) {
    --permits_;
    co_return SemaphorePermit(this);
  }
  // A wake-up hands this waiter a permit directly.
  if (!co_await waiters_.wait(lock)) {
    // The permit handed over with the wake-up cannot be kept, so it is passed on before the abort
    // is thrown; otherwise it would be lost.
    release_one();
    detail::Waiters::throw_aborted();
  }
  co_return SemaphorePermit(this);
}

std::optional<SemaphorePermit> Semaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (permits_ == 0 || !waiters_.empty()) return std::nullopt;
  --permits_;
  return SemaphorePermit(this);
}

void Semaphore::release_one() {
  std::lock_guard lock(mutex_);
  // With permits_ at 0, a release leaves it at 0 if a waiter takes the permit and makes it 1 if
  // none does.
  if (!waiters_.wake_one()) ++permits_;
}

void Semaphore::add_permits(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) release_one();
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(mutex_);
  return permits_;
}

}  // namespace tarno::runtime
