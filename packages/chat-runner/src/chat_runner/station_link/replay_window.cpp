/*
 * Keeps a set for lookup and a queue for age in step; the oldest id leaves both together.
 */
#include "chat_runner/station_link/replay_window.hpp"

namespace tarno::chat_runner::station_link {

bool ReplayWindow::insert(const core::Uuid& id) {
  if (!ids_.insert(id.bytes()).second) return false;
  order_.push_back(id.bytes());
  if (order_.size() > kCapacity) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

}  // namespace tarno::chat_runner::station_link
