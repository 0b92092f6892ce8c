#pragma once

// The desktop's preparation of a runner configuration before it starts the Station runtime:
// the owner-reviewed setup checked against the signed-in account and the rollout flags, the
// computer registered with the service when it has no registration, the gateway origin
// fetched, credentials of older versions moved into the credential store, then the assembly.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/runner_error.hpp"
#include "station/config/local_config.hpp"
#include "station/runner/assemble_runner_config.hpp"
#include "station/service_calls.hpp"

namespace tarno::station {

// "load Station rollout flags: {}" for the service's error.
boost::asio::awaitable<std::expected<AdvancedRollout, chat_runner::RunnerError>> advanced_rollout(
    StationPreparationCalls& calls);

// The first failure ends it; changes saved on the way stay saved. `host_name` is this
// computer's host name (system_hostname()).
boost::asio::awaitable<std::expected<chat_runner::RunnerConfig, chat_runner::RunnerError>>
prepare_runner_config(LocalConfig config, StationPreparationCalls& calls,
                      std::filesystem::path config_folder, std::string account_user_id,
                      std::optional<std::string> host_name);

}  // namespace tarno::station
