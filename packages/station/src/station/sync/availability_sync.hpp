#pragma once

// Publishes this computer's availability schedule for the Station; reads the configuration,
// never writes it.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "chat_runner/runner_error.hpp"
#include "station/config/local_config.hpp"
#include "station/service_calls.hpp"

namespace tarno::station {

boost::asio::awaitable<std::expected<void, chat_runner::RunnerError>> synchronize_station_availability(
    StationControlPlaneCalls& calls, std::string station_id, LocalConfig config);

}  // namespace tarno::station
