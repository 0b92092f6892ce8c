#pragma once

// The supervisor's managed-service operations under test: the supervisor fixture with the
// managed checks, the availability publication and a step that can spoil "config.json" scripted
// and recorded, a Station set up to run in the app, and, as root, the fake user manager below
// the service-manager work.

#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "controller_fixture.hpp"
#include "reviewed_managed_config.hpp"
#include "station/supervisor/supervisor_shared.hpp"
#include "supervisor_fixture.hpp"

namespace tarno::station::testing {

namespace ms = managed_service;

class ManagedOperationsFixture : public SupervisorFixture,
                                 public ms::controller_testing::ManagedStationFiles {
 protected:
  void SetUp() override {
    if (::geteuid() == 0) {
      set_up();
      config_root_ = dir_.path();
      app_config_ = in_the_app(station_, base_ / "work");
    } else {
      fs::create_directories(dir_ / "work");
      app_config_ = in_the_app(station_, dir_ / "work");
    }
    auto& hooks = supervisor_.shared()->hooks;
    hooks.config_folder = [this] {
      return no_config_folder_ ? std::nullopt : std::optional<fs::path>(dir_.path());
    };
    hooks.prepare_managed = [this](const fs::path&, const LocalConfig& config,
                                   const core::StationId&)
        -> std::expected<RunnerConfig, RunnerError> {
      managed_checks_.push_back(config);
      spoil_at("managed check");
      if (managed_error_) return std::unexpected(*managed_error_);
      return runner_config("managed");
    };
    hooks.synchronize_availability = [this](StationControlPlaneCalls&, std::string station_id,
                                            LocalConfig config) -> Outcome<void> {
      availability_ids_.push_back(std::move(station_id));
      availability_published_.push_back(std::move(config));
      spoil_at("availability");
      if (availability_error_) co_return std::unexpected(*availability_error_);
      co_return std::expected<void, RunnerError>{};
    };
    hooks.synchronize = [this, inner = hooks.synchronize](StationControlPlaneCalls& calls,
                                                          LocalConfig config) {
      spoil_at("synchronize");
      return inner(calls, std::move(config));
    };
    hooks.service_environment = [this] { return service_environment_(); };
    if (::geteuid() == 0) service_environment_ = [this] { return environment(); };
  }

  // Reviewed, activated and running in the app for "owner-1", the service account's user.
  static LocalConfig in_the_app(const core::StationId& station, const fs::path& work) {
    auto config = reviewed_managed_config(station, "owner-1", work);
    config.availability.value = LocalAvailability::AppOpen{};
    config.availability_revision = 5;
    config.control_origin.reset();
    return config;
  }

  // The error's message; a success reads as one so that a comparison fails instead of crashing.
  template <class T>
  static std::string failure(const std::expected<T, RunnerError>& result) {
    return result ? std::string("(succeeded)") : result.error().message;
  }

  void store(const LocalConfig& config) { ASSERT_TRUE(save_config(dir_.path(), config)); }
  LocalConfig stored() { return load_config(dir_.path()).value(); }

  // The in-app runtime, started as resume would, with the statuses and records forgotten.
  void run_in_the_app() {
    ASSERT_TRUE(run_async(supervisor_.start_locked("owner-1", runner_config("in the app"))));
    executor_->wait_running();
    log_.wait_for(2);
    log_.clear();
  }
  std::optional<StationStatus> last_published() {
    const auto all = log_.all();
    if (all.empty()) return std::nullopt;
    return all.back();
  }
  bool stopped_anything() {
    for (const auto& status : log_.all())
      if (status.state == StationState::Stopping) return true;
    return false;
  }

  // "config.json" no longer parses after the named step, so the next save is refused.
  void spoil_at(std::string_view step) {
    if (spoil_step_ == step) write_text(config_path(dir_.path()), "{ spoiled");
  }

  LocalConfig app_config_;
  bool no_config_folder_ = false;
  std::vector<LocalConfig> managed_checks_;
  std::optional<RunnerError> managed_error_;
  std::vector<std::string> availability_ids_;
  std::vector<LocalConfig> availability_published_;
  std::optional<RunnerError> availability_error_;
  std::string spoil_step_;
  // The managed service's environment on the blocking worker: the fake manager's, as root.
  std::function<ms::ServiceEnvironment()> service_environment_;
};

}  // namespace tarno::station::testing
