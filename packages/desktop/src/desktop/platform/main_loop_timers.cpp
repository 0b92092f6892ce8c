/*
 * Pairs each GLib timeout source with a map entry under one id. The source carries only the id and
 * a pointer back, so when it fires the callback is looked up through fire(), which does nothing if
 * the entry has gone. Removing a source also frees its Due through release_due.
 */
#include "desktop/platform/main_loop_timers.hpp"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "desktop/platform/contained.hpp"

namespace tarno::desktop::platform {
namespace {

struct Due {
  MainLoopTimers* timers;
  reactive::TimerId id;
};

gboolean on_timeout(gpointer data) {
  const auto* due = static_cast<Due*>(data);
  // Nothing may unwind into GLib: it would end the program.
  try {
    due->timers->fire(due->id);
  } catch (const std::exception& e) {
    g_warning("tarno: a timer failed: %s", e.what());
  } catch (...) {
    g_warning("tarno: a timer failed");
  }
  return G_SOURCE_REMOVE;
}

void release_due(gpointer data) {
  delete static_cast<Due*>(data);
}

}  // namespace

MainLoopTimers::~MainLoopTimers() {
  for (auto& [id, entry] : timers_) g_source_remove(entry.source);
}

reactive::TimerId MainLoopTimers::start(reactive::Milliseconds delay,
                                        std::move_only_function<void()> fire) {
  const reactive::TimerId id = next_id_++;
  // GLib takes an unsigned count, so a delay of -5 becomes 0 and one above G_MAXUINT is cut to it
  // instead of wrapping.
  const auto ms = static_cast<guint>(std::clamp<long long>(delay.count(), 0, G_MAXUINT));
  const guint source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, ms, on_timeout, new Due{this, id}, release_due);
  timers_.emplace(id, Entry{source, std::move(fire)});
  return id;
}

void MainLoopTimers::cancel(reactive::TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  g_source_remove(it->second.source);
  timers_.erase(it);
}

void MainLoopTimers::fire(reactive::TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Erased first: the callback may start or cancel timers.
  auto fire = std::move(it->second.fire);
  // A callback that cancels its own id now finds no entry; its source ends by on_timeout returning
  // G_SOURCE_REMOVE.
  timers_.erase(it);
  run_contained("a timer", fire);
}

}  // namespace tarno::desktop::platform
