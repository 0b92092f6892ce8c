#pragma once

#include <chrono>
#include <functional>

namespace tarno::desktop::platform {

// Runs the default GLib main context until `done` holds or `limit` passes;
// returns whether `done` held. For tests and start-up waits on the UI thread.
bool run_main_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace tarno::desktop::platform
