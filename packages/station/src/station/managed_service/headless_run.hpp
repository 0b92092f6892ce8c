#pragma once

// The managed background service's own run for one Station: it checks that the stored
// configuration, the service record and the install receipt still authorise this executable,
// takes the Station's lease, runs the Station runtime headless until the process is asked to
// stop, and records every stage in the authenticated service record. No window, no log output:
// the outcome is the returned value only.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/runner_error.hpp"
#include "core/domain/identifiers.hpp"
#include "runtime/cancellation.hpp"
#include "station/config/local_config.hpp"
#include "station/managed_service/managed_service_error.hpp"
#include "station/managed_service/record_key_store.hpp"
#include "station/supervisor/station_supervisor.hpp"

namespace tarno::station::managed_service {

// What the run reaches outside itself. The defaults are the real ones; tests give a folder of
// their own, an in-memory key store, a scripted preparation and a supervisor with a scripted
// runtime.
struct HeadlessRunHooks {
  // The per-user "tarno-chat" configuration folder; none when it cannot be determined.
  std::function<std::optional<std::filesystem::path>()> config_folder;
  // The running executable's path, before canonicalisation.
  std::function<std::expected<std::filesystem::path, std::error_code>()> executable;
  std::shared_ptr<const ServiceRecordKeyStore> keys;
  std::function<std::expected<chat_runner::RunnerConfig, chat_runner::RunnerError>(
      const std::filesystem::path&, const LocalConfig&, const core::StationId&)>
      prepare;
  // Made once per run, after the record says running; dropped before the final record.
  std::function<StationSupervisor()> supervisor;
  // Tests only: called once the run has found the stored record still its own, before it
  // writes the next one over it.
  std::function<void()> record_compared;

  // config_dir, "/proc/self/exe", the native key store, prepare_managed_runner_config and
  // StationSupervisor::for_managed_service.
  static HeadlessRunHooks production();
};

// Runs the Station until `shutdown` is cancelled (success: record stopped, lease released) or
// the runtime ends by itself (RunnerRuntimeFailed: record failed, lease left active). Every
// refusal before the lease is taken leaves the record and the lease as they were, except a
// record left starting, which becomes failed ("interrupted_start").
boost::asio::awaitable<std::expected<void, ManagedServiceError>> run_native_service(
    core::StationId station_id, runtime::CancellationToken shutdown);
boost::asio::awaitable<std::expected<void, ManagedServiceError>> run_native_service(
    core::StationId station_id, runtime::CancellationToken shutdown, HeadlessRunHooks hooks);

}  // namespace tarno::station::managed_service
