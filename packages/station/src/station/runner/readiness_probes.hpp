#pragma once

// Whether a capability can actually work on this computer: the container-sandboxed shell and
// the governed local model. Each runs the provider's own probe.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "chat_runner/providers/local_capability.hpp"
#include "chat_runner/runner_error.hpp"
#include "station/config/local_config.hpp"

namespace tarno::station {

// Succeeds when the sandboxed shell provider of a Chamber with these folders is available;
// else "sandboxed shell is unavailable: {}" with the probe's message.
boost::asio::awaitable<std::expected<void, chat_runner::RunnerError>> ensure_sandbox_runtime(
    std::vector<std::filesystem::path> folders);

// The local model provider's status for this model; a model that is not ready is a status,
// not an error.
boost::asio::awaitable<std::expected<chat_runner::providers::LocalCapabilityStatus, chat_runner::RunnerError>>
local_model_health(LocalModelConfig model);

// The browser automation, window observation and window control providers' statuses on this
// computer; the browser is probed with a policy of these origins (none: no browser policy).
boost::asio::awaitable<std::expected<chat_runner::providers::LocalCapabilityHealth, chat_runner::RunnerError>>
local_capability_health(std::vector<std::string> browser_origins);

}  // namespace tarno::station
