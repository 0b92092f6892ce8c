#include "desktop/platform/main_loop_dispatcher.hpp"

#include <glib.h>

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "desktop/platform/contained.hpp"

namespace tarno::desktop::platform {

struct MainLoopDispatcher::State {
  std::mutex mutex;
  std::deque<reactive::Task> queue;
  bool scheduled = false;  // an idle source is attached and will drain the queue
  bool closed = false;
};

namespace {

using State = MainLoopDispatcher::State;

gboolean drain(gpointer data) {
  auto& state = **static_cast<std::shared_ptr<State>*>(data);
  std::deque<reactive::Task> batch;
  {
    std::lock_guard lock(state.mutex);
    batch.swap(state.queue);
  }
  // Tasks posted while these run wait for the next dispatch, so a task that
  // keeps posting cannot starve input and drawing.
  for (auto& task : batch) run_contained("a posted task", task);
  std::lock_guard lock(state.mutex);
  if (!state.queue.empty() && !state.closed) return G_SOURCE_CONTINUE;
  state.scheduled = false;
  return G_SOURCE_REMOVE;
}

void release_state(gpointer data) {
  delete static_cast<std::shared_ptr<State>*>(data);
}

}  // namespace

MainLoopDispatcher::MainLoopDispatcher() : state_(std::make_shared<State>()) {}

MainLoopDispatcher::~MainLoopDispatcher() {
  close_links();
  std::deque<reactive::Task> dropped;
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  dropped.swap(state_->queue);
}

void MainLoopDispatcher::post(reactive::Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->queue.push_back(std::move(task));
    if (state_->scheduled) return;
    state_->scheduled = true;
  }
  // Attaching a source to the default context is thread-safe and wakes it.
  // The source keeps the state alive, so it may outlive the dispatcher.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drain, new std::shared_ptr<State>(state_), release_state);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace tarno::desktop::platform
