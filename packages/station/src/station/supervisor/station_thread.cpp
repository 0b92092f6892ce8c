/*
 * Runs the runtime to its end on the Station thread, then decides which last status the owner
 * sees. Exceptions are caught and kept as a flag, since one leaving a std::thread would terminate
 * the process. The thread then waits for the start gate and publishes Off after a cancel or
 * NeedsAttention otherwise, but nothing if the supervisor is gone or a newer start has taken over.
 */
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <exception>

#include "station/supervisor/runner_log.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {

void run_station_thread(std::weak_ptr<SupervisorShared> weak,
                        std::shared_ptr<StationRuntimeExecutor> executor, std::uint64_t generation,
                        std::optional<std::string> owner_user_id, chat_runner::RunnerConfig config,
                        runtime::CancellationToken token, std::shared_ptr<StartGate> gate,
                        std::shared_ptr<std::atomic<bool>> panicked) {
  ::pthread_setname_np(::pthread_self(), "tarno-station");
  std::expected<void, RunnerError> result;
  bool threw = false;
  try {
    result = executor->run(std::move(config), token);
  } catch (const std::exception& error) {
    threw = true;
    runner_log().error("Station thread panicked (error: {})", error.what());
  } catch (...) {
    threw = true;
    runner_log().error("Station thread panicked");
  }
  // Dropped before the wait, so this thread no longer holds the executor while it publishes.
  executor.reset();
  if (threw) panicked->store(true);
  gate->wait();

  const auto shared = weak.lock();
  if (!shared) return;
  {
    std::lock_guard lock(shared->slot_mutex);
    if (shared->slot.generation != generation) return;  // a newer start owns the status
  }
  // After a cancel, even an error result counts as a normal stop.
  if (token.is_cancelled()) {
    // A thread that threw while stopping leaves the status at Stopping; the join reports it.
    if (!threw) shared->publish(StationStatus{});
    return;
  }
  // Without a cancel, a return without error is a failure too.
  std::string message;
  if (threw) {
    // Left alone the status would stay On with nothing running.
    message = "Station thread panicked";
  } else if (!result && shared->managed) {
    runner_log().error("managed Station runtime exited with an internal error");
    message = "Station runtime failed";
  } else if (!result) {
    runner_log().error("Station runtime exited (error: {})", result.error().message);
    message = result.error().message;
  } else {
    message = "Station runtime exited unexpectedly";
  }
  shared->publish(
      StationStatus{std::move(owner_user_id), std::move(message), StationState::NeedsAttention});
}

}  // namespace tarno::station
