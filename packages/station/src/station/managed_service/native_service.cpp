/*
 * Turns the desktop's configuration into one status, install, repair or remove operation on the
 * managed service. An operation derives the service definition, gets an executor for it, opens the
 * record store in the "managed-service" folder and hands these to a short-lived controller, whose
 * answer is reduced to a snapshot. The first failing step ends the operation, so the order of the
 * steps decides which error a caller sees. The configuration folder, executable path, executor,
 * keys and clock come from the ServiceEnvironment, and the overloads at the end supply the
 * production one.
 */
#include "station/managed_service/native_service.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "station/config/config_file.hpp"
#include "station/managed_service/managed_config.hpp"
#include "station/managed_service/record_time.hpp"
#include "station/managed_service/secure_service_store.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
namespace bs = background_service;
using Kind = ManagedServiceErrorKind;
using platform_service::PlatformServiceState;

// Only computes the path and creates nothing, so status and remove can test whether the folder
// exists before they open a store in it.
std::expected<fs::path, ManagedServiceError> state_folder(const ServiceEnvironment& environment) {
  const auto root = environment.config_folder();
  if (!root) return std::unexpected(ManagedServiceError(Kind::ConfigDirectoryUnavailable));
  return *root / "managed-service";
}

// Whether the folder exists, following links. Only "no such file" means it does not: any other
// failure to look is an error, never taken for a service that was never installed.
std::expected<bool, ManagedServiceError> folder_exists(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return true;
  const int error = errno;
  // ENOENT also covers a missing parent folder, so a computer without the configuration folder
  // reads as not installed. A parent that is a plain file gives ENOTDIR and takes the error path.
  if (error == ENOENT) return false;
  return std::unexpected(
      ManagedServiceError::from_io(std::error_code(error, std::generic_category())));
}

using ExecutorPtr = std::unique_ptr<platform_service::PlatformServiceExecutor>;

// The environment's function takes the spec by value, so it works on a copy and the caller's spec
// stays usable for the controller or the remove plan.
std::expected<ExecutorPtr, ManagedServiceError> make_executor(
    const bs::BackgroundServiceSpec& spec, const ServiceEnvironment& environment) {
  auto executor = environment.executor(spec);
  if (!executor) return std::unexpected(ManagedServiceError::from(executor.error()));
  return std::move(*executor);
}

// Everything an operation needs, built in the order the operations fail in.
struct Parts {
  bs::BackgroundServiceSpec spec;
  ExecutorPtr executor;
  SecureServiceStore store;

  // Dereferences both `executor` and `environment.keys`, so neither may be null here. The callers
  // keep the Parts and the environment alive until the controller's operation has returned.
  ManagedServiceController controller(const ServiceEnvironment& environment) {
    return ManagedServiceController(spec, *executor, *environment.keys, environment.create_key,
                                    store);
  }
};

std::expected<Parts, ManagedServiceError> build_parts(bs::BackgroundServiceSpec spec,
                                                      const fs::path& folder,
                                                      const ServiceEnvironment& environment) {
  // The executor is made first: when that fails, the store is never opened.
  auto executor = make_executor(spec, environment);
  if (!executor) return std::unexpected(executor.error());
  auto store = SecureServiceStore::open(folder);
  if (!store) return std::unexpected(store.error());
  // The spec is moved only now, because make_executor still had to read it above.
  return Parts{std::move(spec), std::move(*executor), std::move(*store)};
}

// Removal when there is no record to update. The plan still goes to the service manager, so a
// definition left there without a folder or record is handled too, and neither the key nor the
// clock is needed.
std::expected<ManagedServiceSnapshot, ManagedServiceError> apply_remove_plan(
    const bs::BackgroundServiceSpec& spec, platform_service::PlatformServiceExecutor& executor) {
  if (auto applied =
          executor.apply(platform_service::PlatformServiceOperation::Remove, spec.remove_plan());
      !applied)
    return std::unexpected(ManagedServiceError::from(applied.error()));
  return ManagedServiceSnapshot{PlatformServiceState::NotInstalled, std::nullopt};
}

// Install's steps up to the control origin: spec, configuration, executor, folder, store.
struct Prepared {
  Parts parts;
  // Copied out of the configuration's optional once it is known to be set, so install and repair
  // need no test of their own.
  std::string control_origin;
};
// Shared by install and repair. A configuration with several problems reports the earliest step's
// error: with neither `runner_id` nor `control_origin` set, the caller gets StationMismatch from
// the spec, not InvalidControlOrigin.
std::expected<Prepared, ManagedServiceError> prepare_install(
    const LocalConfig& config, const ServiceEnvironment& environment) {
  auto spec = native_service_spec(config, environment);
  if (!spec) return std::unexpected(spec.error());
  // Runs before the executor and the store are made, so a refused configuration stops before the
  // state folder is opened.
  if (auto valid = validate_managed_config(config, spec->station_id()); !valid)
    return std::unexpected(valid.error());
  auto executor = make_executor(*spec, environment);
  if (!executor) return std::unexpected(executor.error());
  // native_service_spec has already asked for the configuration folder, so a missing one normally
  // ends the operation there. The steps are written out because build_parts wants a folder that is
  // already resolved.
  const auto folder = state_folder(environment);
  if (!folder) return std::unexpected(folder.error());
  auto store = SecureServiceStore::open(*folder);
  if (!store) return std::unexpected(store.error());
  if (!config.control_origin)
    return std::unexpected(ManagedServiceError(Kind::InvalidControlOrigin));
  return Prepared{Parts{std::move(*spec), std::move(*executor), std::move(*store)},
                  *config.control_origin};
}

// Reports Installed because the controller handed back a record; this function does not ask the
// service manager again.
std::expected<ManagedServiceSnapshot, ManagedServiceError> installed_snapshot(
    const std::expected<SignedServiceRecord, ManagedServiceError>& record) {
  if (!record) return std::unexpected(record.error());
  return ManagedServiceSnapshot{PlatformServiceState::Installed, record->body.state};
}

}  // namespace

ServiceEnvironment production_service_environment() {
  // Designated initializers must keep the order in which ServiceEnvironment declares its fields.
  return {
      .config_folder = [] { return config_dir(); },
      .executable = []() -> std::expected<fs::path, std::error_code> {
        std::error_code error;
        // Linux keeps this link pointing at the running program. If the binary was deleted while
        // running, the target ends in " (deleted)", and fs::canonical in native_service_spec then
        // fails unless a file of that name exists.
        auto path = fs::read_symlink("/proc/self/exe", error);
        if (error) return std::unexpected(error);
        return path;
      },
      .executor = [](bs::BackgroundServiceSpec spec)
          -> std::expected<ExecutorPtr, platform_service::PlatformServiceError> {
        auto executor =
            platform_service::NativePlatformServiceExecutor::production(std::move(spec));
        if (!executor) return std::unexpected(executor.error());
        // The production executor arrives by value and is moved to the heap, because callers hold
        // it through the PlatformServiceExecutor interface.
        return std::make_unique<platform_service::NativePlatformServiceExecutor>(
            std::move(*executor));
      },
      .keys = std::make_shared<NativeServiceRecordKeyStore>(),
      .create_key = native_record_key_creator(),
      .clock = [] { return unix_time_ms(); },
  };
}

std::expected<bs::BackgroundServiceSpec, ManagedServiceError> native_service_spec(
    const LocalConfig& config, const ServiceEnvironment& environment) {
  // A missing `runner_id` and one that does not parse as a station id give the same
  // StationMismatch.
  if (!config.runner_id) return std::unexpected(ManagedServiceError(Kind::StationMismatch));
  const auto station = core::StationId::from_str(*config.runner_id);
  if (!station) return std::unexpected(ManagedServiceError(Kind::StationMismatch));
  const auto executable = environment.executable();
  if (!executable) return std::unexpected(ManagedServiceError::from_io(executable.error()));
  std::error_code error;
  // Resolves links and requires the file to exist, so the definition gets an absolute path with no
  // link in it.
  const auto canonical = fs::canonical(*executable, error);
  if (error) return std::unexpected(ManagedServiceError::from_io(error));
  // This build's service manager: a definition for another one is refused by the executor anyway.
  // The service reads the configuration this desktop reads, wherever its environment points.
  const auto folder = environment.config_folder();
  if (!folder) return std::unexpected(ManagedServiceError(Kind::ConfigDirectoryUnavailable));
  // The definition gets the folder above the configuration folder: "/home/u/.config/tarno-chat"
  // becomes "/home/u/.config". A trailing slash would break this, as parent_path() would then only
  // drop the slash.
  auto spec = bs::BackgroundServiceSpec::create(platform_service::kServedPlatform, canonical,
                                                *station, folder->parent_path());
  if (!spec) return std::unexpected(ManagedServiceError::from(spec.error()));
  return std::move(*spec);
}

std::expected<ManagedServiceSnapshot, ManagedServiceError> native_service_status(
    const LocalConfig& config, const ServiceEnvironment& environment) {
  const auto folder = state_folder(environment);
  if (!folder) return std::unexpected(folder.error());
  const auto exists = folder_exists(*folder);
  if (!exists) return std::unexpected(exists.error());
  // Answered before the spec is built, so a desktop without a `runner_id` still reads as not
  // installed instead of failing with StationMismatch.
  if (!*exists) return ManagedServiceSnapshot{PlatformServiceState::NotInstalled, std::nullopt};

  auto spec = native_service_spec(config, environment);
  if (!spec) return std::unexpected(spec.error());
  auto parts = build_parts(std::move(*spec), *folder, environment);
  if (!parts) return std::unexpected(parts.error());
  const auto record = parts->store.read_record(parts->spec.station_id());
  if (!record) return std::unexpected(record.error());
  // The folder can exist without a record for this Station. NotInstalled then follows from the
  // missing record alone, without a controller call.
  if (!*record) return ManagedServiceSnapshot{PlatformServiceState::NotInstalled, std::nullopt};
  const auto status = parts->controller(environment).status(config);
  if (!status) return std::unexpected(status.error());
  // The platform state and the record state are passed on side by side; neither is derived from
  // the other here, so a caller must not assume that they agree.
  return ManagedServiceSnapshot{status->platform_state, status->record.body.state};
}

std::expected<ManagedServiceSnapshot, ManagedServiceError> install_native_service(
    const LocalConfig& config, const ServiceEnvironment& environment) {
  auto prepared = prepare_install(config, environment);
  if (!prepared) return std::unexpected(prepared.error());
  // Read once, after the preparation has succeeded, and passed to the controller as the time of
  // the operation.
  const auto now = environment.clock();
  if (!now) return std::unexpected(now.error());
  return installed_snapshot(
      prepared->parts.controller(environment).install(config, prepared->control_origin, *now));
}

std::expected<ManagedServiceSnapshot, ManagedServiceError> repair_native_service(
    const LocalConfig& config, const ServiceEnvironment& environment) {
  auto prepared = prepare_install(config, environment);
  if (!prepared) return std::unexpected(prepared.error());
  // Read only to choose between install and repair; the controller is given the configuration, not
  // this record.
  const auto record = prepared->parts.store.read_record(prepared->parts.spec.station_id());
  if (!record) return std::unexpected(record.error());
  const auto now = environment.clock();
  if (!now) return std::unexpected(now.error());
  auto controller = prepared->parts.controller(environment);
  // The test for no record must come first, since the other two dereference it. With a record in
  // state Removed `fresh` is true and install runs; any state other than Authorized or Removed
  // goes to repair.
  const bool fresh = !*record || (*record)->body.state == ServiceRecordState::Authorized ||
                     (*record)->body.state == ServiceRecordState::Removed;
  return installed_snapshot(fresh ? controller.install(config, prepared->control_origin, *now)
                                  : controller.repair(config, prepared->control_origin, *now));
}

std::expected<ManagedServiceSnapshot, ManagedServiceError> remove_native_service(
    const LocalConfig& config, const ServiceEnvironment& environment) {
  // Unlike in status, the spec comes before the folder test, because the remove plan is taken from
  // it even when the folder is gone. A configuration without a `runner_id` therefore fails here.
  auto spec = native_service_spec(config, environment);
  if (!spec) return std::unexpected(spec.error());
  auto executor = make_executor(*spec, environment);
  if (!executor) return std::unexpected(executor.error());
  const auto folder = state_folder(environment);
  if (!folder) return std::unexpected(folder.error());
  const auto exists = folder_exists(*folder);
  if (!exists) return std::unexpected(exists.error());
  // The first `*` unwraps the expected and the second the unique_ptr. No store is opened on this
  // path.
  if (!*exists) return apply_remove_plan(*spec, **executor);

  auto store = SecureServiceStore::open(*folder);
  if (!store) return std::unexpected(store.error());
  // From here on `spec`, `executor` and `store` are moved from, so the rest must go through
  // `parts`.
  Parts parts{std::move(*spec), std::move(*executor), std::move(*store)};
  const auto record = parts.store.read_record(parts.spec.station_id());
  if (!record) return std::unexpected(record.error());
  if (!*record) return apply_remove_plan(parts.spec, *parts.executor);
  const auto now = environment.clock();
  if (!now) return std::unexpected(now.error());
  const auto removed = parts.controller(environment).remove(*now);
  if (!removed) return std::unexpected(removed.error());
  // The record state is set here, while the two paths through apply_remove_plan leave it empty;
  // that tells a removed record from one that was not there.
  return ManagedServiceSnapshot{PlatformServiceState::NotInstalled, removed->body.state};
}

// This overload and the four below build a new production environment for each call. It is a
// temporary that lives until the inner call has returned, so references to it hold for the whole
// operation.
std::expected<bs::BackgroundServiceSpec, ManagedServiceError> native_service_spec(
    const LocalConfig& config) {
  return native_service_spec(config, production_service_environment());
}
std::expected<ManagedServiceSnapshot, ManagedServiceError> native_service_status(
    const LocalConfig& config) {
  return native_service_status(config, production_service_environment());
}
std::expected<ManagedServiceSnapshot, ManagedServiceError> install_native_service(
    const LocalConfig& config) {
  return install_native_service(config, production_service_environment());
}
std::expected<ManagedServiceSnapshot, ManagedServiceError> repair_native_service(
    const LocalConfig& config) {
  return repair_native_service(config, production_service_environment());
}
std::expected<ManagedServiceSnapshot, ManagedServiceError> remove_native_service(
    const LocalConfig& config) {
  return remove_native_service(config, production_service_environment());
}

}  // namespace tarno::station::managed_service
