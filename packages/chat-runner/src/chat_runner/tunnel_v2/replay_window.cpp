/*
 * Remembers the latest kCapacity distinct ids and refuses a repeat until newer ids have pushed the
 * old one out.
 */
#include "chat_runner/tunnel_v2/replay_window.hpp"

namespace tarno::chat_runner::tunnel_v2 {

bool ReplayWindow::insert(const core::Uuid& id) {
  if (!ids_.insert(id.bytes()).second) return false;
  order_.push_back(id.bytes());
  if (order_.size() > kCapacity) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

}  // namespace tarno::chat_runner::tunnel_v2
