#pragma once

// The main loop's last line of defence: work that throws (a page handler, a
// render, a timer) is logged and the program goes on, since GLib cannot
// carry an exception through its C frames.

#include <glib.h>

#include <exception>
#include <utility>

namespace tarno::desktop::platform {

template <class F>
void run_contained(const char* what, F&& work) noexcept {
  try {
    std::forward<F>(work)();
  } catch (const std::exception& e) {
    g_warning("tarno: %s failed: %s", what, e.what());
  } catch (...) {
    g_warning("tarno: %s failed", what);
  }
}

}  // namespace tarno::desktop::platform
