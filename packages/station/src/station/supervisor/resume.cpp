// Resume: run once each time a signed-in session's layout mounts.
#include "station/config/config_file.hpp"
#include "station/error_chain.hpp"
#include "station/supervisor/second_start.hpp"
#include "station/supervisor/session_bound_calls.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {
namespace {

// All three must hold: a current-schema file marked as reviewed but with no Chambers still counts
// as unreviewed.
bool reviewed(const LocalConfig& config) {
  return config.version >= kConfigVersion && config.activation_reviewed && !config.chambers.empty();
}

}  // namespace

// The session id is read when this is called, not when the coroutine runs, so a resume that waits
// for the lock stays tied to the session that asked for it. The lambda takes parameters instead of
// captures because a coroutine frame keeps its parameters, while captures would die with the
// temporary closure. `session` remains a reference and must outlive the operation.
Outcome<StationStatus> StationSupervisor::resume_if_enabled(StationServiceCalls& session) const {
  return [](StationSupervisor self, std::uint64_t id,
            StationServiceCalls& calls) -> Outcome<StationStatus> {
    co_return co_await self.resume_in_session(id, calls);
  }(*this, current_session(), session);
}

Outcome<StationStatus> StationSupervisor::resume_in_session(std::uint64_t session_id,
                                                            StationServiceCalls& session) const {
  // `held` stays in scope until resume_locked has finished, so the lifecycle lock covers the stops
  // and both starts.
  auto held = co_await hold_lifecycle(shared_, session_id);
  if (!held) co_return std::unexpected(std::move(held.error()));
  co_return co_await resume_locked(session_id, session);
}

// The caller must already hold the lifecycle lock, as resume_in_session and the pairing install
// do. A configuration that should not run here ends early with a published status. Otherwise the
// runtime starts from the stored file, the service is synchronised, and the runtime is stopped and
// started again from the reloaded file.
Outcome<StationStatus> StationSupervisor::resume_locked(std::uint64_t session_id,
                                                        StationServiceCalls& given) const {
  const auto shared = shared_;
  // From here on the service is reached only through this wrapper, so a sign-out during any await
  // turns the pending call into an error.
  SessionBoundCalls session(given, shared, session_id);
  const auto folder = shared->hooks.config_folder();
  if (!folder) co_return std::unexpected(RunnerError{kNoConfigDir});
  auto loaded = load_config(*folder);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  const LocalConfig config = std::move(*loaded);

  // The order decides which status wins. A registered but unreviewed Station that is also disabled
  // reports ReviewRequired, not Off; without a runner id the review case is skipped and `enabled`
  // decides.
  std::optional<StationStatus> stays;
  if (config.runner_id && !config.runner_id->empty() && !reviewed(config))
    stays = StationStatus{config.owner_user_id, std::string(kReviewRequiredMessage),
                          StationState::ReviewRequired};
  else if (!config.enabled)
    stays = StationStatus{config.owner_user_id, std::nullopt, StationState::Off};
  else if (std::holds_alternative<LocalAvailability::ManagedService>(config.availability.value))
    stays = StationStatus{config.owner_user_id, std::string(kManagedServiceOwnsMessage),
                          StationState::Off};
  if (stays) {
    // Waiting for the lock may have outlasted the session, and a status published then would show
    // one account's Station to the next.
    if (auto live = still_live(*shared, session_id); !live)
      co_return std::unexpected(std::move(live.error()));
    publish(*stays);
    co_return *stays;
  }

  // Asked only once the local checks say the Station should run, so a disabled one makes no
  // service call.
  auto account = co_await session.account();
  if (!account)
    co_return std::unexpected(with_cause("account lookup failed", account.error().text));
  // A configuration with no owner recorded is refused as well.
  if (!config.owner_user_id || *config.owner_user_id != account->user_id)
    co_return std::unexpected(
        RunnerError{"the enabled Station belongs to another signed-in account"});
  const auto& user_id = account->user_id;

  auto prepared = co_await shared->hooks.prepare(config, session, *folder, user_id);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  if (auto started = co_await start_locked(user_id, std::move(*prepared)); !started)
    co_return std::unexpected(std::move(started.error()));

  // An unreadable file now is handled like a failed synchronisation: the runtime stops.
  auto reloaded = load_config(*folder);
  std::expected<void, RunnerError> synced;
  if (reloaded)
    synced = co_await shared->hooks.synchronize(session, *reloaded);
  else
    synced = std::unexpected(std::move(reloaded.error()));
  if (!synced) {
    // If the stop fails too, its error is the one returned and the synchronisation error is
    // dropped.
    if (auto stopped = co_await stop_locked(); !stopped)
      co_return std::unexpected(std::move(stopped.error()));
    co_return std::unexpected(std::move(synced.error()));
  }
  // `reloaded` holds a value here, since a failed load has already made `synced` an error.
  co_return co_await start_again_from(*this, session, *folder, std::move(*reloaded), user_id);
}

}  // namespace tarno::station
