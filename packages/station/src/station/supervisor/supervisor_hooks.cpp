/*
 * Builds the table of callables through which the supervisor reaches configuration, preparation,
 * synchronisation and readiness code. Most entries pass their arguments straight on, and the
 * asynchronous ones hand back an awaitable for the caller to await. Preparation is the exception:
 * it adds this computer's host name on the way.
 */
#include "station/supervisor/supervisor_hooks.hpp"

#include "station/config/config_file.hpp"
#include "station/runner/assemble_runner_config.hpp"
#include "station/runner/pairing.hpp"
#include "station/runner/prepare_runner_config.hpp"
#include "station/runner/readiness_probes.hpp"
#include "station/sync/availability_sync.hpp"
#include "station/sync/control_plane_sync.hpp"

namespace tarno::station {
namespace {

// The configuration, folder and account id are taken by value because the coroutine frame must own
// them while it is suspended. `calls` is a reference, so it has to outlive the await.
Outcome<chat_runner::RunnerConfig> prepare_on_this_computer(LocalConfig config,
                                                            StationPreparationCalls& calls,
                                                            std::filesystem::path folder,
                                                            std::string account_user_id) {
  auto host = system_hostname();
  co_return co_await prepare_runner_config(std::move(config), calls, std::move(folder),
                                           std::move(account_user_id), std::move(host));
}

}  // namespace

SupervisorHooks SupervisorHooks::production() {
  SupervisorHooks hooks;
  hooks.config_folder = [] { return config_dir(); };
  hooks.prepare = prepare_on_this_computer;
  hooks.synchronize = [](StationControlPlaneCalls& calls, LocalConfig config) {
    return synchronize_station_control_plane(calls, std::move(config));
  };
  hooks.prepare_managed = [](const std::filesystem::path& folder, const LocalConfig& config,
                            const core::StationId& station) {
    return prepare_managed_runner_config(folder, config, station);
  };
  hooks.synchronize_availability = [](StationControlPlaneCalls& calls, std::string station_id,
                                      LocalConfig config) {
    return synchronize_station_availability(calls, std::move(station_id), std::move(config));
  };
  hooks.service_environment = managed_service::production_service_environment;
  hooks.sandbox_runtime = ensure_sandbox_runtime;
  hooks.capability_health = [](std::vector<std::string> origins) {
    return local_capability_health(std::move(origins));
  };
  hooks.local_model_health = [](LocalModelConfig model) {
    // The full qualification is needed: inside this member function the plain name finds the
    // `local_model_health` hook of the struct before the free function.
    return ::tarno::station::local_model_health(std::move(model));
  };
  // `published` stays empty here, and calling an empty std::function throws.
  return hooks;
}

}  // namespace tarno::station
