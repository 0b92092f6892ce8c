#pragma once

// Whether a capability can actually work on this computer: the container-sandboxed shell, the
// browser and window providers, and the governed local model. Each runs the provider's own
// probe.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat_runner/providers/browser_broker_policy.hpp"
#include "chat_runner/providers/browser_session.hpp"
#include "chat_runner/providers/computer/accessibility_broker_policy.hpp"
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

// What the capability probes run against: their private folders go under `storage`. The
// desktop pins no signed helper, so its probes carry no pin and report the browser and window
// control as needing setup; tests pin fake helpers.
struct LocalCapabilityProbeSetup {
  std::filesystem::path storage;
  std::optional<chat_runner::providers::BrowserBrokerPolicy> browser_broker = {};
  chat_runner::providers::BrowserSessionHooks browser_hooks = {};
  std::optional<chat_runner::providers::AccessibilityBrokerPolicy> accessibility_broker = {};
};

// The browser automation, window observation and window control providers' statuses on this
// computer; the browser is probed with a policy of these origins (none: no origin at all).
// A capability that is not ready is a status; only origins that make no policy are an error
// ("invalid browser policy: {}"). The probes' folders are under the configuration folder's
// "capabilities" (the temporary folder's "tarno-chat" when there is none).
boost::asio::awaitable<std::expected<chat_runner::providers::LocalCapabilityHealth, chat_runner::RunnerError>>
local_capability_health(std::vector<std::string> browser_origins);
boost::asio::awaitable<std::expected<chat_runner::providers::LocalCapabilityHealth, chat_runner::RunnerError>>
local_capability_health(std::vector<std::string> browser_origins, LocalCapabilityProbeSetup setup);

}  // namespace tarno::station
