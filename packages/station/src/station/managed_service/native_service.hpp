#pragma once

// The entry points behind the Station settings page's managed-service controls: each takes the
// desktop's configuration as the caller holds it (none writes "config.json"), builds the service
// definition, executor, key store and record store, runs one controller operation and returns
// what the page shows. Synchronous; the supervisor runs them on a blocking worker under its
// lifecycle lock.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "station/background_service/background_service.hpp"
#include "station/config/local_config.hpp"
#include "station/managed_service/controller.hpp"
#include "station/managed_service/managed_service_error.hpp"
#include "station/managed_service/record_key_store.hpp"
#include "station/managed_service/service_record.hpp"
#include "station/platform_service/executor.hpp"

namespace tarno::station::managed_service {

struct ManagedServiceSnapshot {
  platform_service::PlatformServiceState platform_state =
      platform_service::PlatformServiceState::NotInstalled;
  std::optional<ServiceRecordState> record_state;  // none: the Station has no record
  bool operator==(const ManagedServiceSnapshot&) const = default;
};

// What the entry points build on. `production_service_environment` gives this computer's; tests
// give a fake manager, a temporary folder and an in-memory key store.
struct ServiceEnvironment {
  // The per-user "tarno-chat" folder; none is ConfigDirectoryUnavailable.
  std::function<std::optional<std::filesystem::path>()> config_folder;
  // The running executable's path, not yet canonical.
  std::function<std::expected<std::filesystem::path, std::error_code>()> executable;
  std::function<std::expected<std::unique_ptr<platform_service::PlatformServiceExecutor>,
                              platform_service::PlatformServiceError>(
      background_service::BackgroundServiceSpec)>
      executor;
  std::shared_ptr<const ServiceRecordKeyStore> keys;
  RecordKeyCreator create_key;
  std::function<std::expected<std::int64_t, ManagedServiceError>()> clock;
};
ServiceEnvironment production_service_environment();

// The Station's service definition for this build's service manager and the running executable.
std::expected<background_service::BackgroundServiceSpec, ManagedServiceError> native_service_spec(
    const LocalConfig& config, const ServiceEnvironment& environment);

// { NotInstalled, none } when the folder or the record does not exist; an error when either
// cannot be read, or the record no longer verifies or matches the configuration.
std::expected<ManagedServiceSnapshot, ManagedServiceError> native_service_status(
    const LocalConfig& config, const ServiceEnvironment& environment);
std::expected<ManagedServiceSnapshot, ManagedServiceError> install_native_service(
    const LocalConfig& config, const ServiceEnvironment& environment);
// Installs instead when there is no record, or it says authorized or removed.
std::expected<ManagedServiceSnapshot, ManagedServiceError> repair_native_service(
    const LocalConfig& config, const ServiceEnvironment& environment);
// Needs only the configuration's `runner_id`.
std::expected<ManagedServiceSnapshot, ManagedServiceError> remove_native_service(
    const LocalConfig& config, const ServiceEnvironment& environment);

// The same on this computer's environment.
std::expected<background_service::BackgroundServiceSpec, ManagedServiceError> native_service_spec(
    const LocalConfig& config);
std::expected<ManagedServiceSnapshot, ManagedServiceError> native_service_status(
    const LocalConfig& config);
std::expected<ManagedServiceSnapshot, ManagedServiceError> install_native_service(
    const LocalConfig& config);
std::expected<ManagedServiceSnapshot, ManagedServiceError> repair_native_service(
    const LocalConfig& config);
std::expected<ManagedServiceSnapshot, ManagedServiceError> remove_native_service(
    const LocalConfig& config);

}  // namespace tarno::station::managed_service
