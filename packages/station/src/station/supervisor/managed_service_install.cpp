// Installation of the managed background service: the Station moves from the app to the
// service. The checks come first and change nothing; then the in-app runtime stops, the staged
// configuration is checked, stored and synchronised, and the service installed. A failure
// stores `current` again while the service has not seen the staged configuration, and a
// rollback with a revision above the staged one once it may have, then brings the in-app
// Station back.
#include "station/config/config_file.hpp"
#include "station/error_chain.hpp"
#include "station/managed_service/managed_config.hpp"
#include "station/supervisor/managed_service_work.hpp"
#include "station/supervisor/session_bound_calls.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {
namespace {

namespace ms = managed_service;
using Snapshot = ms::ManagedServiceSnapshot;

}  // namespace

Outcome<Snapshot> StationSupervisor::install_managed_service(StationServiceCalls& session) const {
  return [](StationSupervisor self, std::uint64_t id,
            StationServiceCalls& calls) -> Outcome<Snapshot> {
    co_return co_await self.install_managed_service_in_session(id, calls);
  }(*this, current_session(), session);
}

Outcome<Snapshot> StationSupervisor::install_managed_service_in_session(
    std::uint64_t session_id, StationServiceCalls& given) const {
  const auto shared = shared_;
  const auto& hooks = shared->hooks;
  SessionBoundCalls session(given, shared, session_id);
  auto held = co_await hold_lifecycle(shared, session_id);
  if (!held) co_return std::unexpected(std::move(held.error()));
  const auto folder = hooks.config_folder();
  if (!folder) co_return fail(kNoConfigDir);
  auto loaded = load_config(*folder);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  const LocalConfig current = std::move(*loaded);

  if (!current.enabled || !current.activation_reviewed)
    co_return fail("review and activate this Station before installing background availability");
  if (std::holds_alternative<LocalAvailability::ManagedService>(current.availability.value))
    co_return fail("the managed Station service is already configured");
  auto account = co_await session.account();
  if (!account)
    co_return std::unexpected(with_cause("account lookup failed", account.error().text));
  if (!current.owner_user_id || *current.owner_user_id != account->user_id)
    co_return fail("the Station belongs to another signed-in account");
  if (!current.runner_id) co_return fail("Station registration is missing its id");
  const auto station = core::StationId::from_str(*current.runner_id);
  if (!station)
    co_return std::unexpected(
        with_cause("Station registration has an invalid identity", station.error().message));
  auto gateway = co_await session.realtime_ws_url();
  if (!gateway) {
    if (gateway.error().from_service)
      co_return std::unexpected(with_cause("load Station control origin", gateway.error().text));
    co_return fail(std::move(gateway.error().text));
  }
  auto origin = ms::normalize_control_origin(*gateway);
  if (!origin) co_return fail(origin.error().text());

  // Both revisions are checked before the runtime stops, so an exhausted revision leaves the
  // in-app Station running.
  const auto staged_revision = raised_revision(current.availability_revision, 1);
  if (!staged_revision) co_return std::unexpected(std::move(staged_revision.error()));
  const auto rollback_revision = raised_revision(current.availability_revision, 2);
  if (!rollback_revision) co_return std::unexpected(std::move(rollback_revision.error()));
  LocalConfig staged = current;
  staged.availability.value = LocalAvailability::ManagedService{};
  staged.availability_revision = *staged_revision;
  staged.control_origin = std::move(*origin);
  LocalConfig rollback = current;
  rollback.availability_revision = *rollback_revision;

  if (auto stopped = co_await stop_locked(); !stopped)
    co_return std::unexpected(std::move(stopped.error()));

  // Nothing stored yet, or `current` stored again: the in-app Station comes back from it.
  const auto back_to_current = [&](RunnerError error) -> Outcome<Snapshot> {
    (void)co_await restart_after_service_failure(session, current, *folder);
    co_return std::unexpected(std::move(error));
  };
  // The service may hold the staged configuration: store and send it the rollback, whose
  // revision is above the staged one, then come back from that.
  const auto back_to_rollback = [&](RunnerError error) -> Outcome<Snapshot> {
    if (auto saved = save_config(*folder, rollback); !saved)
      co_return std::unexpected(std::move(saved.error()));
    (void)co_await hooks.synchronize(session, rollback);
    (void)co_await restart_after_service_failure(session, rollback, *folder);
    co_return std::unexpected(std::move(error));
  };

  if (auto runnable = hooks.prepare_managed(*folder, staged, *station); !runnable)
    co_return co_await back_to_current(std::move(runnable.error()));
  if (auto live = still_live(*shared, session_id); !live)
    co_return std::unexpected(std::move(live.error()));
  if (auto saved = save_config(*folder, staged); !saved)
    co_return co_await back_to_current(std::move(saved.error()));
  if (auto published = co_await hooks.synchronize_availability(session, station->to_string(), staged);
      !published) {
    if (auto saved = save_config(*folder, current); !saved)
      co_return std::unexpected(std::move(saved.error()));
    co_return co_await back_to_current(std::move(published.error()));
  }
  if (auto synced = co_await hooks.synchronize(session, staged); !synced)
    co_return co_await back_to_rollback(std::move(synced.error()));
  auto installed = co_await run_service_work(hooks, ms::install_native_service, staged,
                                             "join managed Station install task");
  if (!installed) co_return co_await back_to_rollback(std::move(installed.error()));

  if (still_live(*shared, session_id))
    publish(StationStatus{current.owner_user_id, std::string(kManagedServiceInstalledMessage),
                          StationState::Off});
  co_return *installed;
}

}  // namespace tarno::station
