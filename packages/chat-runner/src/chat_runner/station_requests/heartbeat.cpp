/*
 * Builds the heartbeat from the shared state at the caller's clock reading, holding the action
 * mutex just long enough to count the map.
 */
#include "chat_runner/station_requests/heartbeat.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "chat_runner/station_requests/up_messages.hpp"
#include "chat_runner/station_state/runtime_state.hpp"

namespace tarno::chat_runner::station_requests {

core::Heartbeat heartbeat_at(const SharedState& state, std::int64_t now_ms) {
  std::size_t active = 0;
  {
    std::lock_guard lock(state.action_cancellations->mutex);
    active = state.action_cancellations->map.size();
  }
  core::Heartbeat heartbeat;
  heartbeat.station_id = state.runtime->station_id();
  heartbeat.observed_at_ms = now_ms;
  heartbeat.active_passages = 0;
  // Capped before narrowing: 4294967296 entries would be reported as 4294967295, where a bare cast
  // would give 0.
  heartbeat.active_actions = static_cast<std::uint32_t>(
      std::min<std::size_t>(active, std::numeric_limits<std::uint32_t>::max()));
  heartbeat.config_revision = state.runtime->config_revision();
  heartbeat.availability = signed_availability(state, now_ms);
  return heartbeat;
}

}  // namespace tarno::chat_runner::station_requests
