#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace tarno::reactive {

using TimerId = std::uint64_t;
using Milliseconds = std::chrono::milliseconds;

// One-shot timers whose callbacks run on the UI thread.
class Timers {
 public:
  virtual ~Timers() = default;
  virtual TimerId start(Milliseconds delay, std::move_only_function<void()> fire) = 0;
  // Cancelling a timer that fired or was cancelled already does nothing.
  virtual void cancel(TimerId id) = 0;
};

// A fake clock: timers fire only when the owner advances time.
class ManualTimers final : public Timers {
 public:
  TimerId start(Milliseconds delay, std::move_only_function<void()> fire) override;
  void cancel(TimerId id) override;

  // Moves the clock forward, firing every timer that falls due on the way in
  // due order (ties in start order), including timers started by callbacks.
  void advance(Milliseconds by);
  Milliseconds now() const { return now_; }
  std::size_t pending() const { return timers_.size(); }

 private:
  // Keyed by (due time, id) so iteration order is firing order.
  std::map<std::pair<Milliseconds, TimerId>, std::move_only_function<void()>> timers_;
  std::map<TimerId, Milliseconds> due_;
  Milliseconds now_{0};
  TimerId next_id_ = 1;
};

}  // namespace tarno::reactive
