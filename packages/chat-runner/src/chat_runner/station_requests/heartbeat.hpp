#pragma once

// The Station's answer to the service's ping.

#include <cstdint>

#include "chat_runner/station_requests/shared_state.hpp"
#include "core/station_link/heartbeat.hpp"

namespace tarno::chat_runner::station_requests {

// The Station's status at `now_ms`: running actions, configuration revision and signed
// availability (absent when it cannot be evaluated or signed). Passages are not counted here.
core::Heartbeat heartbeat_at(const SharedState& state, std::int64_t now_ms);

}  // namespace tarno::chat_runner::station_requests
