#include "reactive/detail/tracking.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tarno::reactive::detail {
namespace {
thread_local Observer* current = nullptr;
std::atomic<std::thread::id> ui_thread{};
}  // namespace

void set_ui_thread() {
  ui_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void check_ui_thread() {
#ifndef NDEBUG
  const std::thread::id ui = ui_thread.load(std::memory_order_relaxed);
  if (ui != std::thread::id() && ui != std::this_thread::get_id()) {
    std::fprintf(stderr,
                 "tarno::reactive: state written off the UI thread; post the write through the "
                 "Dispatcher\n");
    std::abort();
  }
#endif
}

Observer::~Observer() {
  clear_sources();
}

void Observer::clear_sources() {
  for (auto& source : sources_) {
    auto& list = source->observers_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) list.erase(it);
  }
  sources_.clear();
}

void Observer::add_source(const std::shared_ptr<Source>& source) {
  // Observers read few sources; a linear scan beats a set here.
  if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return;
  sources_.push_back(source);
  source->observers_.push_back(this);
}

void Source::track() {
  if (current != nullptr) current->add_source(shared_from_this());
}

void Source::notify() {
  check_ui_thread();
  if (observers_.empty()) return;
  // Observers may resubscribe while being told (a memo recomputes at once),
  // so walk a copy. Being told never destroys an observer: components and
  // effects only get scheduled, and unmounting happens during rendering.
  const std::vector<Observer*> snapshot = observers_;
  const auto keep_alive = shared_from_this();
  for (Observer* observer : snapshot) observer->source_changed();
}

Observer* current_observer() {
  return current;
}

ObserverScope::ObserverScope(Observer* observer) : previous_(current) {
  current = observer;
}
ObserverScope::~ObserverScope() {
  current = previous_;
}

}  // namespace tarno::reactive::detail
