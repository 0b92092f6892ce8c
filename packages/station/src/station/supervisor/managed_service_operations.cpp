// Status, repair and removal of the managed background service. Each runs under the lifecycle
// lock from start to end, the service-manager work included, and first checks that the signed-in
// account owns the Station the service runs.
#include "station/config/config_file.hpp"
#include "station/error_chain.hpp"
#include "station/supervisor/managed_service_work.hpp"
#include "station/supervisor/session_bound_calls.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {
namespace {

namespace ms = managed_service;
using Snapshot = ms::ManagedServiceSnapshot;

// The kind of availability stored in the file decides this; the service manager is not asked.
bool handed_to_service(const LocalConfig& config) {
  return std::holds_alternative<LocalAvailability::ManagedService>(config.availability.value);
}

// Keeps the folder beside what was read from it, so a later save goes back to the same place even
// if the hook would answer differently by then.
struct Loaded {
  std::filesystem::path folder;
  LocalConfig config;
};

// Reports a missing folder with the shared sentence and passes a read error on unchanged, so the
// three operations below fail alike.
std::expected<Loaded, RunnerError> load_from(const SupervisorHooks& hooks) {
  auto folder = hooks.config_folder();
  if (!folder) return fail(kNoConfigDir);
  auto config = load_config(*folder);
  if (!config) return std::unexpected(std::move(config.error()));
  return Loaded{std::move(*folder), std::move(*config)};
}

}  // namespace

// Returns the account's user id, which removal needs to prepare and start the Station again;
// status and repair look only at success. `config` is taken by value, so the coroutine does not
// depend on the caller's copy while it waits for the account.
Outcome<std::string> StationSupervisor::verify_managed_service_owner(StationServiceCalls& session,
                                                                     LocalConfig config) const {
  // Tested before the account lookup, so a Station that was not handed to the service fails
  // without a service call.
  if (!config.enabled || !config.activation_reviewed || !handed_to_service(config))
    co_return fail("this Station is not configured for managed background availability");
  auto account = co_await session.account();
  if (!account)
    co_return std::unexpected(with_cause("account lookup failed", account.error().text));
  // A configuration with no recorded owner is refused just like one with a different owner.
  if (config.owner_user_id && *config.owner_user_id == account->user_id)
    co_return std::move(account->user_id);
  co_return fail("the managed Station belongs to another signed-in account");
}

Outcome<Snapshot> StationSupervisor::managed_service_status(StationServiceCalls& session) const {
  // As in `activate`, the session id is read when the call is made, and `calls` must outlive the
  // returned awaitable.
  return [](StationSupervisor self, std::uint64_t id,
            StationServiceCalls& calls) -> Outcome<Snapshot> {
    co_return co_await self.managed_service_status_in_session(id, calls);
  }(*this, current_session(), session);
}

// Neither stops the in-app runtime nor saves anything.
Outcome<Snapshot> StationSupervisor::managed_service_status_in_session(std::uint64_t session_id,
                                                       StationServiceCalls& given) const {
  const auto shared = shared_;
  SessionBoundCalls session(given, shared, session_id);
  auto held = co_await hold_lifecycle(shared, session_id);
  if (!held) co_return std::unexpected(std::move(held.error()));
  auto loaded = load_from(shared->hooks);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  if (auto owner = co_await verify_managed_service_owner(session, loaded->config); !owner)
    co_return std::unexpected(std::move(owner.error()));
  // Awaited here rather than handed back, so `held` stays alive until the service-manager work has
  // ended.
  co_return co_await run_service_work(shared->hooks, ms::native_service_status,
                                      std::move(loaded->config),
                                      "join managed Station status task");
}

Outcome<Snapshot> StationSupervisor::repair_managed_service(StationServiceCalls& session) const {
  return [](StationSupervisor self, std::uint64_t id,
            StationServiceCalls& calls) -> Outcome<Snapshot> {
    co_return co_await self.repair_managed_service_in_session(id, calls);
  }(*this, current_session(), session);
}

// Everything up to the stop is a check, so a refusal there leaves the in-app runtime untouched.
// The stored file is not written at all.
Outcome<Snapshot> StationSupervisor::repair_managed_service_in_session(std::uint64_t session_id,
                                                       StationServiceCalls& given) const {
  const auto shared = shared_;
  SessionBoundCalls session(given, shared, session_id);
  auto held = co_await hold_lifecycle(shared, session_id);
  if (!held) co_return std::unexpected(std::move(held.error()));
  auto loaded = load_from(shared->hooks);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  // Both references point into `loaded`, which stays in the coroutine frame across the waits
  // below.
  const auto& folder = loaded->folder;
  const auto& config = loaded->config;
  if (auto owner = co_await verify_managed_service_owner(session, config); !owner)
    co_return std::unexpected(std::move(owner.error()));
  // Must precede the parse below, which dereferences the optional.
  if (!config.runner_id) co_return fail("managed Station registration is missing its id");
  const auto station = core::StationId::from_str(*config.runner_id);
  if (!station)
    co_return std::unexpected(
        with_cause("managed Station registration has an invalid identity", station.error().message));
  // Only a check that the service will be able to run; the configuration itself is its own.
  if (auto runnable = shared->hooks.prepare_managed(folder, config, *station); !runnable)
    co_return std::unexpected(std::move(runnable.error()));
  // Looked at again because the session may have ended during the account lookup; this is the last
  // point before something changes.
  if (auto live = still_live(*shared, session_id); !live)
    co_return std::unexpected(std::move(live.error()));
  // The app's runtime gives way first, so that the app and the repaired service do not both run
  // the Station.
  if (auto stopped = co_await stop_locked(); !stopped)
    co_return std::unexpected(std::move(stopped.error()));
  co_return co_await run_service_work(shared->hooks, ms::repair_native_service, config,
                                      "join managed Station repair task");
}

Outcome<Snapshot> StationSupervisor::remove_managed_service(StationServiceCalls& session) const {
  return [](StationSupervisor self, std::uint64_t id,
            StationServiceCalls& calls) -> Outcome<Snapshot> {
    co_return co_await self.remove_managed_service_in_session(id, calls);
  }(*this, current_session(), session);
}

// Moves the Station back from the service to the app: stop, remove the service, store the new
// availability, synchronise, prepare and start. The order matters, since the file goes on naming
// the service until the removal has succeeded.
Outcome<Snapshot> StationSupervisor::remove_managed_service_in_session(std::uint64_t session_id,
                                                       StationServiceCalls& given) const {
  const auto shared = shared_;
  SessionBoundCalls session(given, shared, session_id);
  auto held = co_await hold_lifecycle(shared, session_id);
  if (!held) co_return std::unexpected(std::move(held.error()));
  auto loaded = load_from(shared->hooks);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  const auto& folder = loaded->folder;
  auto& config = loaded->config;
  auto owner = co_await verify_managed_service_owner(session, config);
  if (!owner) co_return std::unexpected(std::move(owner.error()));
  // Checked before anything is stopped or removed: an exhausted revision could not be stored
  // afterwards, leaving the Station neither in the service nor in the app.
  const auto revision = raised_revision(config.availability_revision, 1);
  if (!revision) co_return std::unexpected(std::move(revision.error()));
  if (auto live = still_live(*shared, session_id); !live)
    co_return std::unexpected(std::move(live.error()));

  if (auto stopped = co_await stop_locked(); !stopped)
    co_return std::unexpected(std::move(stopped.error()));
  // `config` still names the managed service here. If the removal fails, the stored file is
  // unchanged, so the owner check still accepts it and the removal can be tried again.
  auto removed = co_await run_service_work(shared->hooks, ms::remove_native_service, config,
                                           "join managed Station removal task");
  if (!removed) co_return std::unexpected(std::move(removed.error()));

  // The Station comes back as `AppOpen` whatever it was before the installation: a former schedule
  // was replaced in the file and is not restored.
  config.availability.value = LocalAvailability::AppOpen{};
  config.availability_revision = *revision;
  // The installation stored this origin together with the managed availability, so the two go
  // together.
  config.control_origin.reset();
  if (auto live = still_live(*shared, session_id); !live)
    co_return std::unexpected(std::move(live.error()));
  // Stored before the preparation and the start, so the in-app Station does not come up while the
  // file still names the service.
  if (auto saved = save_config(folder, config); !saved)
    co_return std::unexpected(std::move(saved.error()));
  // A failed synchronisation does not keep the Station from running in the app again.
  auto synced = co_await shared->hooks.synchronize(session, config);
  // `synced` is deliberately not looked at yet; `owner` is the user id that the ownership check
  // returned.
  auto prepared = co_await shared->hooks.prepare(config, session, folder, *owner);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  if (auto started = co_await start_locked(*owner, std::move(*prepared)); !started)
    co_return std::unexpected(std::move(started.error()));
  // Reported last, so the caller can receive this error while the Station is already running in
  // the app.
  if (!synced) co_return std::unexpected(std::move(synced.error()));
  // The snapshot is the one the removal returned, not the state of the Station just started.
  co_return *removed;
}

}  // namespace tarno::station
