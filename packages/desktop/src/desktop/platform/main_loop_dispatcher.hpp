#pragma once

#include <memory>

#include "reactive/dispatcher.hpp"

namespace tarno::desktop::platform {

// Runs posted tasks on the thread that runs the GLib main loop (the UI
// thread), in posting order. post() may be called from any thread; tasks
// still queued when the dispatcher is destroyed are dropped.
class MainLoopDispatcher final : public reactive::Dispatcher {
 public:
  MainLoopDispatcher();
  ~MainLoopDispatcher() override;
  MainLoopDispatcher(const MainLoopDispatcher&) = delete;
  MainLoopDispatcher& operator=(const MainLoopDispatcher&) = delete;

  void post(reactive::Task task) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tarno::desktop::platform
