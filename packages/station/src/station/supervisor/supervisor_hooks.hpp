#pragma once

// What the supervisor's lifecycle operations call outside the supervisor: the configuration
// folder, the runner-configuration preparations, the control-plane and availability
// synchronisations, the readiness probes and the managed service's environment. The defaults
// are the real ones; tests script them.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/providers/local_capability.hpp"
#include "chat_runner/runner_error.hpp"
#include "core/domain/identifiers.hpp"
#include "station/config/local_config.hpp"
#include "station/managed_service/native_service.hpp"
#include "station/service_calls.hpp"
#include "station/supervisor/station_status.hpp"

namespace tarno::station {

template <class T>
using Outcome = boost::asio::awaitable<std::expected<T, chat_runner::RunnerError>>;

struct SupervisorHooks {
  std::function<std::optional<std::filesystem::path>()> config_folder;
  std::function<Outcome<chat_runner::RunnerConfig>(LocalConfig, StationPreparationCalls&,
                                                   std::filesystem::path, std::string)>
      prepare;
  std::function<Outcome<void>(StationControlPlaneCalls&, LocalConfig)> synchronize;
  std::function<std::expected<chat_runner::RunnerConfig, chat_runner::RunnerError>(
      const std::filesystem::path&, const LocalConfig&, const core::StationId&)>
      prepare_managed;
  std::function<Outcome<void>(StationControlPlaneCalls&, std::string, LocalConfig)>
      synchronize_availability;
  // What the service-manager work builds on; called on the blocking worker.
  std::function<managed_service::ServiceEnvironment()> service_environment;
  std::function<Outcome<void>(std::vector<std::filesystem::path>)> sandbox_runtime;
  std::function<Outcome<chat_runner::providers::LocalCapabilityHealth>(std::vector<std::string>)>
      capability_health;
  // The governed local model's check: the exact model at its loopback endpoint.
  std::function<Outcome<chat_runner::providers::LocalCapabilityStatus>(LocalModelConfig)>
      local_model_health;
  // Handed every published status, in order, after the channel has it (tests record them).
  std::function<void(const StationStatus&)> published;

  // config_dir, prepare_runner_config with this computer's host name,
  // synchronize_station_control_plane, prepare_managed_runner_config,
  // synchronize_station_availability, ensure_sandbox_runtime, local_capability_health,
  // local_model_health and production_service_environment.
  static SupervisorHooks production();
};

}  // namespace tarno::station
