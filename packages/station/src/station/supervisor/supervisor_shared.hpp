#pragma once

// The state every handle of one supervisor shares, and the Station thread's body. Only the
// supervisor's own files and its tests include this.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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
  std::atomic<bool> shutting_down{false};
  bool managed = false;
  SupervisorHooks hooks;
};

// The body of the "tarno-station" thread: runs the runtime, then publishes how it ended,
// unless a newer start has been recorded meanwhile or the supervisor is gone.
void run_station_thread(std::weak_ptr<SupervisorShared> shared,
                        std::shared_ptr<StationRuntimeExecutor> executor, std::uint64_t generation,
                        std::optional<std::string> owner_user_id, chat_runner::RunnerConfig config,
                        runtime::CancellationToken token, std::shared_ptr<StartGate> gate,
                        std::shared_ptr<std::atomic<bool>> panicked);

}  // namespace tarno::station
