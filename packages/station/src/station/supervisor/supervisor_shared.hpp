#pragma once

// The state every handle of one supervisor shares, and the Station thread's body. Only the
// supervisor's own files and its tests include this.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "chat_runner/runner_error.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/watch.hpp"
#include "station/supervisor/owner_reviews.hpp"
#include "station/supervisor/runtime_executor.hpp"
#include "station/supervisor/station_status.hpp"
#include "station/supervisor/supervisor_hooks.hpp"

namespace tarno::station {

// Holds the Station thread's own status back until the start that made it has published On,
// so a runtime that ends at once is never covered by a later On. Opening twice is harmless.
class StartGate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

struct StationThread {
  std::thread thread;
  // Set by the thread when its runtime threw instead of returning.
  std::shared_ptr<std::atomic<bool>> panicked;
};

struct RuntimeSlot {
  std::optional<std::string> owner_user_id;
  std::uint64_t generation = 0;  // one more at every start, never less
  std::optional<runtime::CancellationToken> token;
  std::optional<StationThread> thread;
  // The signed-in session the supervisor serves: one more each time a signed-in layout mounts
  // (clear_shutting_down); it ends with shutdown_and_join. Every operation belongs to the session
  // current when it was called, and does nothing once that one has ended.
  std::uint64_t session = 0;
  // Cancelled when that session ends: its service calls in flight end with it.
  runtime::CancellationToken session_end;
  // The session of the operation that holds the lifecycle lock through `hold_lifecycle`; none
  // while the lock is free or held without a session (the managed run, the primitives' tests).
  std::optional<std::uint64_t> lock_holder;
};

struct SupervisorShared {
  SupervisorShared(std::shared_ptr<StationRuntimeExecutor> executor,
                   std::shared_ptr<const OwnerReviews> reviews, bool managed,
                   SupervisorHooks hooks);
  // Cancels and joins a runtime still running.
  ~SupervisorShared();

  void publish(StationStatus status) const;

  std::shared_ptr<StationRuntimeExecutor> executor;
  std::shared_ptr<const OwnerReviews> reviews;
  runtime::AsyncLock lifecycle;
  std::mutex slot_mutex;
  RuntimeSlot slot;
  runtime::WatchSender<StationStatus> status;
  // Set and cleared under `slot_mutex` (together with the slot's session), read without it.
  std::atomic<bool> shutting_down{false};
  bool managed = false;
  SupervisorHooks hooks;
};

// Whether an operation of `session` may still act: that session is the current one and has not
// ended. The caller holds `slot_mutex`.
inline bool session_live_locked(const SupervisorShared& shared, std::uint64_t session) {
  return session == shared.slot.session &&
         !shared.shutting_down.load(std::memory_order_acquire);
}

// The lifecycle lock held for an operation of one session. While it is held, starts refuse to
// run a runtime once that session has ended, whatever happens meanwhile.
class LifecycleHold {
 public:
  LifecycleHold(runtime::AsyncLock::Guard guard, std::shared_ptr<SupervisorShared> shared)
      : guard_(std::move(guard)), shared_(std::move(shared)) {}
  LifecycleHold(LifecycleHold&&) noexcept = default;
  LifecycleHold& operator=(LifecycleHold&&) = delete;
  ~LifecycleHold() {
    if (!shared_) return;
    std::lock_guard lock(shared_->slot_mutex);
    shared_->slot.lock_holder.reset();
  }

 private:
  runtime::AsyncLock::Guard guard_;
  std::shared_ptr<SupervisorShared> shared_;
};

// Waits for the lifecycle lock for an operation of `session`; refused when that session has
// ended meanwhile.
boost::asio::awaitable<std::expected<LifecycleHold, chat_runner::RunnerError>> hold_lifecycle(
    std::shared_ptr<SupervisorShared> shared, std::uint64_t session);
// Whether an operation of `session` may still store or publish anything.
std::expected<void, chat_runner::RunnerError> still_live(SupervisorShared& shared,
                                                          std::uint64_t session);

// The body of the "tarno-station" thread: runs the runtime, then publishes how it ended,
// unless a newer start has been recorded meanwhile or the supervisor is gone.
void run_station_thread(std::weak_ptr<SupervisorShared> shared,
                        std::shared_ptr<StationRuntimeExecutor> executor, std::uint64_t generation,
                        std::optional<std::string> owner_user_id, chat_runner::RunnerConfig config,
                        runtime::CancellationToken token, std::shared_ptr<StartGate> gate,
                        std::shared_ptr<std::atomic<bool>> panicked);

}  // namespace tarno::station
