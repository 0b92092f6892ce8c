// The desktop's one supervisor, made on first use.
#include <mutex>
#include <optional>

#include "station/supervisor/station_supervisor.hpp"

namespace tarno::station {
namespace {

// `mutex` guards both other fields. `reviews` matters only until `supervisor` is filled, which
// happens once and is never undone here.
struct ProcessSupervisor {
  std::mutex mutex;
  std::shared_ptr<const OwnerReviews> reviews;
  std::optional<StationSupervisor> supervisor;
};

ProcessSupervisor& process_supervisor() {
  // Built on the first call; the language makes that initialisation thread-safe, so the mutex
  // inside needs no setup of its own.
  static ProcessSupervisor instance;
  return instance;
}

}  // namespace

StationSupervisor station_supervisor() {
  auto& process = process_supervisor();
  std::lock_guard lock(process.mutex);
  if (!process.supervisor)
    process.supervisor =
        StationSupervisor::desktop(process.reviews ? process.reviews : refusing_owner_reviews());
  // The caller gets a copy, made while the lock is still held.
  return *process.supervisor;
}

bool install_desktop_owner_reviews(std::shared_ptr<const OwnerReviews> reviews) {
  auto& process = process_supervisor();
  std::lock_guard lock(process.mutex);
  // The existing supervisor was built with whatever reviews were set then, so a later registry
  // would never reach it. Install before the first station_supervisor() call.
  if (process.supervisor) return false;
  process.reviews = std::move(reviews);
  return true;
}

}  // namespace tarno::station
