#pragma once

// One pass that makes the service's copy of this Station (its record, availability, Chambers
// and sharing grants) match the local configuration. It only reads the configuration.

#include <boost/asio/awaitable.hpp>
#include <expected>

#include "chat_runner/runner_error.hpp"
#include "station/config/local_config.hpp"
#include "station/service_calls.hpp"

namespace tarno::station {

boost::asio::awaitable<std::expected<void, chat_runner::RunnerError>> synchronize_station_control_plane(
    StationControlPlaneCalls& calls, LocalConfig config);

}  // namespace tarno::station
