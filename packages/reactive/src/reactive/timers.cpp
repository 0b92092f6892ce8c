/*
 * Keeps one-shot callbacks ordered by due time and runs them as the clock is advanced, with a
 * second map from id to due time so that cancelling can rebuild the ordered key.
 */
#include "reactive/timers.hpp"

namespace tarno::reactive {

TimerId ManualTimers::start(Milliseconds delay, std::move_only_function<void()> fire) {
  const TimerId id = next_id_++;
  const Milliseconds due = now_ + (delay.count() < 0 ? Milliseconds{0} : delay);
  timers_.emplace(std::pair{due, id}, std::move(fire));
  due_.emplace(id, due);
  return id;
}

void ManualTimers::cancel(TimerId id) {
  auto it = due_.find(id);
  if (it == due_.end()) return;
  timers_.erase({it->second, id});
  due_.erase(it);
}

void ManualTimers::advance(Milliseconds by) {
  const Milliseconds target = now_ + by;
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    // The entry leaves both maps before its callback runs, so the callback may start or cancel
    // timers freely.
    auto node = timers_.extract(timers_.begin());
    due_.erase(node.key().second);
    now_ = node.key().first;
    node.mapped()();
  }
  now_ = target;
}

}  // namespace tarno::reactive
