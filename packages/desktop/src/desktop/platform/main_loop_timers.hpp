#pragma once

#include <functional>
#include <map>

#include "reactive/timers.hpp"

namespace tarno::desktop::platform {

// One-shot timers on GLib timeouts of the default main context. Use it on
// the UI thread only; destroying it cancels every pending timer.
class MainLoopTimers final : public reactive::Timers {
 public:
  MainLoopTimers() = default;
  ~MainLoopTimers() override;
  MainLoopTimers(const MainLoopTimers&) = delete;
  MainLoopTimers& operator=(const MainLoopTimers&) = delete;

  reactive::TimerId start(reactive::Milliseconds delay,
                          std::move_only_function<void()> fire) override;
  void cancel(reactive::TimerId id) override;
  std::size_t pending() const { return timers_.size(); }

  // Called by the timeout source.
  void fire(reactive::TimerId id);

 private:
  struct Entry {
    unsigned int source = 0;
    std::move_only_function<void()> fire;
  };
  std::map<reactive::TimerId, Entry> timers_;
  reactive::TimerId next_id_ = 1;
};

}  // namespace tarno::desktop::platform
