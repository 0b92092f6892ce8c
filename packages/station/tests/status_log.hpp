/*
 * Collects statuses from whichever thread publishes them and lets a test thread block until enough
 * have arrived. One mutex guards the list, and readers get copies, so recording can go on while a
 * test inspects its snapshot.
 */
#pragma once

// Every status a Station supervisor published, in order, for tests to wait on.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "station/supervisor/station_status.hpp"

namespace tarno::station::testing {

class StatusLog {
 public:
  void record(const StationStatus& status) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
  }
  // Waits until `count` statuses were published; all of them.
  std::vector<StationStatus> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // A timeout is a non-fatal test failure, so the statuses so far are still returned, possibly
    // fewer than `count`.
    if (!changed_.wait_for(lock, std::chrono::seconds(30),
                           [&] { return statuses_.size() >= count; }))
      ADD_FAILURE() << "only " << statuses_.size() << " statuses published, " << count
                    << " awaited";
    return statuses_;
  }
  std::vector<StationStatus> all() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<StationState> states() {
    std::vector<StationState> out;
    // all() takes the lock itself, so mutex_ must not be held here.
    for (const auto& status : all()) out.push_back(status.state);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    statuses_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StationStatus> statuses_;
};

}  // namespace tarno::station::testing
