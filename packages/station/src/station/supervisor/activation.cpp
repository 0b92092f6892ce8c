// Activation: the owner confirmed the setup review. The checks come first and change nothing;
// then, under the lifecycle lock, the setup is stored and the Station started.
#include <algorithm>

#include "json/white_space.hpp"
#include "station/checks.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/native_token_store.hpp"
#include "station/error_chain.hpp"
#include "station/runner/prepare_runner_config.hpp"
#include "station/supervisor/reviewed_setup.hpp"
#include "station/supervisor/second_start.hpp"
#include "station/supervisor/session_bound_calls.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {
namespace {

// The limit is compared after trimming and with `>`, so a name of exactly 80 characters passes and
// one of 81 is refused.
constexpr std::size_t kMaxStationNameCharacters = 80;

// The rollout, sharing and availability rules of steps 7 to 12.
std::expected<void, RunnerError> check_activation_rollout(const std::vector<ReviewedChamber>& chambers,
                                               const std::vector<std::string>& summary,
                                               const AdvancedRollout& rollout,
                                               const LocalAvailability& availability,
                                               LocalSharingMode sharing_mode) {
  // Observing and controlling fall under one rollout flag here, while `check_health` later tests
  // them separately.
  const bool computer = lists(summary, "computer.observe") || lists(summary, "computer.control");
  if (lists(summary, "browser.automate") && !rollout.browser_control)
    return fail("browser automation is not enabled for this account");
  if (computer && !rollout.computer_control)
    return fail("computer control is not enabled for this account");
  if (lists(summary, "model.local") &&
      !(rollout.local_model_provider && rollout.local_data_capsule))
    return fail("the governed local model rollout is not enabled for this account");
  // The summary carries no data modes, so the Chambers themselves are searched. A paused Chamber
  // does not count: one set to Protected does not block activation while it stays paused.
  if (!rollout.local_data_capsule && std::ranges::any_of(chambers, [](const ReviewedChamber& c) {
        return !c.paused && c.data_egress != core::DataEgressMode::Standard;
      }))
    return fail(
        "one or more Chamber data modes are unavailable; Protected and Local-first require the "
        "local data capsule and native owner release protocol");
  // Every mode except `OnlyMe` counts as shared, whoever ends up selected; the selection itself is
  // verified later, in `activate_locked`.
  if (sharing_mode != LocalSharingMode::OnlyMe && lists(summary, "process.exec_host"))
    return fail(
        "shared Stations cannot expose the unconfined host shell; remove Host shell or keep this "
        "Station private");
  if (std::holds_alternative<LocalAvailability::AppOpen>(availability.value)) return {};
  // The flag is tested before the kind of availability, so an account without it gets this
  // sentence even when it asked for the managed service.
  if (!rollout.station_availability_schedules)
    return fail("Station availability schedules are not enabled for this account");
  // What passes this test holds `Scheduled`; without it the `std::get` below would throw for the
  // other kinds.
  if (!std::holds_alternative<LocalAvailability::Scheduled>(availability.value))
    return fail(
        "start-at-login and managed service availability require the signed platform service "
        "installer");
  const auto& schedule = std::get<LocalAvailability::Scheduled>(availability.value);
  // A timezone made of white space alone counts as missing.
  if (json::trim_unicode_white_space(schedule.timezone).empty())
    return fail("choose an IANA timezone");
  if (schedule.windows.empty()) return fail("choose at least one weekly availability window");
  return {};
}

// A component is examined when the summary lists its capability, so an unready one that no
// unpaused Chamber uses does not block activation. The first unready one ends the check, with its
// own message as the cause.
std::expected<void, RunnerError> check_health(
    const std::vector<std::string>& summary,
    const chat_runner::providers::LocalCapabilityHealth& health) {
  if (lists(summary, "browser.automate") && !health.browser_automation.ready)
    return std::unexpected(
        with_cause("browser automation is not locally healthy", health.browser_automation.message));
  if (lists(summary, "computer.observe") && !health.window_observation.ready)
    return std::unexpected(
        with_cause("screen observation is not locally healthy", health.window_observation.message));
  if (lists(summary, "computer.control") && !health.window_control.ready)
    return std::unexpected(
        with_cause("computer input control is not locally healthy", health.window_control.message));
  return {};
}

}  // namespace

Outcome<StationStatus> StationSupervisor::activate(StationServiceCalls& session, std::string name,
                                                   std::vector<ReviewedChamber> chambers,
                                                   std::vector<std::string> shared_user_ids,
                                                   LocalAvailability availability,
                                                   LocalSharingMode sharing_mode) const {
  // The lambda captures nothing: its arguments are copied or moved into the coroutine frame, which
  // outlives both the lambda and this call. A capture would die with the temporary lambda at the
  // end of the statement. The session id is read now, not when the awaitable first runs, which
  // ties the action to the session that asked for it. `calls` stays a reference, so the caller
  // must keep it alive until the end.
  return [](StationSupervisor self, std::uint64_t id, StationServiceCalls& calls,
            std::string name, std::vector<ReviewedChamber> chambers, std::vector<std::string> ids,
            LocalAvailability availability, LocalSharingMode mode) -> Outcome<StationStatus> {
    co_return co_await self.activate_in_session(id, calls, std::move(name), std::move(chambers),
                                                std::move(ids), std::move(availability), mode);
  }(*this, current_session(), session, std::move(name), std::move(chambers),
         std::move(shared_user_ids), std::move(availability), sharing_mode);
}

// Runs the checks from cheap to costly: name, folders and rules locally, then the rollout from the
// service, then the sandbox, capability and model probes. The lock is not held meanwhile, and the
// runtime and the stored file are left alone until `activate_locked`.
Outcome<StationStatus> StationSupervisor::activate_in_session(
    std::uint64_t session_id, StationServiceCalls& given, std::string name,
    std::vector<ReviewedChamber> chambers, std::vector<std::string> shared_user_ids,
    LocalAvailability availability, LocalSharingMode sharing_mode) const {
  const auto shared = shared_;
  // The service is called through this wrapper from here on, not through `given`. It lives in this
  // frame, which outlasts the `activate_locked` call that borrows it.
  SessionBoundCalls session(given, shared, session_id);
  // The trimmed copy is what gets measured and later stored: "  Desk " counts as 4 characters and
  // is saved as "Desk".
  auto trimmed = std::string(json::trim_unicode_white_space(name));
  if (trimmed.empty()) co_return fail("name this Station before activating it");
  if (character_count(trimmed) > kMaxStationNameCharacters)
    co_return fail("Station name is too long");
  // Done before validation so that the rules, the sandbox probe and the stored setup all see the
  // same canonical paths. A failure half way leaves a partly replaced list, which does no harm
  // because the list belongs to this coroutine and is dropped.
  if (auto canonical = canonicalize_reviewed_roots(chambers); !canonical)
    co_return std::unexpected(std::move(canonical.error()));
  // On success this holds the sorted capabilities of the unpaused Chambers, which the rollout and
  // health checks read and which is stored with the setup.
  auto summary = validate_reviewed_chambers(chambers);
  if (!summary) co_return std::unexpected(std::move(summary.error()));
  auto rollout = co_await advanced_rollout(session);
  if (!rollout) co_return std::unexpected(std::move(rollout.error()));
  // The probe gets one Chamber's folders at a time. It precedes the rollout rules, so a sandbox
  // that is not ready is reported before a capability the account lacks.
  for (const auto& chamber : chambers) {
    if (chamber.paused || !lists(chamber.capabilities, "process.exec_sandboxed")) continue;
    if (auto ready = co_await shared->hooks.sandbox_runtime(chamber.workspace_roots); !ready)
      co_return std::unexpected(std::move(ready.error()));
  }
  if (auto allowed = check_activation_rollout(chambers, *summary, *rollout, availability, sharing_mode);
      !allowed)
    co_return std::unexpected(std::move(allowed.error()));
  // Without one of these three capabilities the probe is not run at all, so its failure cannot
  // block a Station that has no use for it.
  if (lists(*summary, "browser.automate") || lists(*summary, "computer.observe") ||
      lists(*summary, "computer.control")) {
    std::vector<std::string> origins;
    // Origins keep Chamber order and repeats: two unpaused Chambers with the same origin pass it
    // twice.
    for (const auto& chamber : chambers)
      if (!chamber.paused)
        origins.insert(origins.end(), chamber.browser_origins.begin(),
                       chamber.browser_origins.end());
    auto health = co_await shared->hooks.capability_health(std::move(origins));
    if (!health) co_return std::unexpected(std::move(health.error()));
    if (auto healthy = check_health(*summary, *health); !healthy)
      co_return std::unexpected(std::move(healthy.error()));
  }
  // The model is checked again here, whatever the setup page last showed: what it verified may
  // have been another model.
  for (const auto& chamber : chambers) {
    // The hook may be unset, so it is tested before the call. A Chamber that names a model without
    // listing `model.local` is not probed.
    if (chamber.paused || !chamber.local_model || !lists(chamber.capabilities, "model.local") ||
        !shared->hooks.local_model_health)
      continue;
    auto status = co_await shared->hooks.local_model_health(*chamber.local_model);
    // A probe that could not run returns its own error unchanged; one that ran and found the model
    // unready is framed by the sentence below.
    if (!status) co_return std::unexpected(std::move(status.error()));
    if (!status->ready)
      co_return std::unexpected(
          with_cause("the governed local model is not locally healthy", status->message));
  }
  co_return co_await activate_locked(session_id, session, std::move(trimmed), std::move(chambers),
                                     std::move(shared_user_ids), std::move(availability),
                                     sharing_mode, std::move(*summary));
}

// Replaces the running Station in a fixed order: stop, verify account and members, store, prepare,
// start, synchronise. Between the stop and the start a failure returns with the runtime stopped.
Outcome<StationStatus> StationSupervisor::activate_locked(
    std::uint64_t session_id, StationServiceCalls& session, std::string name,
    std::vector<ReviewedChamber> chambers, std::vector<std::string> shared_user_ids,
    LocalAvailability availability, LocalSharingMode sharing_mode,
    std::vector<std::string> summary) const {
  const auto shared = shared_;
  // `held` lives to the end of this coroutine, so the steps below form one operation for whatever
  // else waits for the lifecycle lock.
  auto held = co_await hold_lifecycle(shared, session_id);
  if (!held) co_return std::unexpected(std::move(held.error()));
  // As for a pause: while the background service owns the Station, nothing here may stop it,
  // store another setup over it, or abandon its registration and credentials.
  if (const auto folder = shared->hooks.config_folder()) {
    // A missing folder or an unreadable file is passed over here; both are reported further down,
    // after the stop, where the setup is about to be stored.
    if (auto current = load_config(*folder);
        current &&
        std::holds_alternative<LocalAvailability::ManagedService>(current->availability.value))
      co_return fail("remove the managed Station service before activating this Station");
  }
  if (auto stopped = co_await stop_locked(); !stopped)
    co_return std::unexpected(std::move(stopped.error()));
  auto account = co_await session.account();
  if (!account)
    co_return std::unexpected(with_cause("account lookup failed", account.error().text));
  const auto user_id = account->user_id;

  // `std::unique` removes neighbouring repeats only, hence the sort: b, a, b becomes a, b.
  std::ranges::sort(shared_user_ids);
  shared_user_ids.erase(std::unique(shared_user_ids.begin(), shared_user_ids.end()),
                        shared_user_ids.end());
  if (sharing_mode != LocalSharingMode::SelectedPeople) {
    // A selection left over from another sharing mode is dropped, so it is not stored with a mode
    // that does not use it.
    shared_user_ids.clear();
  } else {
    if (shared_user_ids.empty()) co_return fail("select at least one active organisation member");
    auto members = co_await session.list_members();
    if (!members)
      co_return std::unexpected(
          with_cause("verify selected Station members", members.error().text));
    // The owner cannot be selected, and a member must be activated. With owner u1, the selection
    // u1, u2 fails because of u1: one ineligible id refuses the whole activation instead of being
    // left out quietly.
    const auto eligible = [&](const std::string& id) {
      return id != user_id && std::ranges::any_of(*members, [&](const OrganisationMember& member) {
               return member.activated && member.user_id == id;
             });
    };
    if (!std::ranges::all_of(shared_user_ids, eligible))
      co_return fail("one or more selected Station members are no longer eligible");
  }

  const auto folder = shared->hooks.config_folder();
  if (!folder) co_return fail(kNoConfigDir);
  auto loaded = load_config(*folder);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  LocalConfig config = std::move(*loaded);
  // Nothing is abandoned or stored for an account that has signed out meanwhile.
  if (auto live = still_live(*shared, session_id); !live)
    co_return std::unexpected(std::move(live.error()));
  // Registrations of old configurations, and another account's, are abandoned.
  if (config.version <= 5 && config.runner_id) clear_runner_identity(*folder, config);
  // A file without an owner, or with this same owner, keeps its runner identity unless the version
  // rule above has cleared it.
  if (config.owner_user_id && *config.owner_user_id != user_id)
    clear_runner_identity(*folder, config);
  // The name, Chambers, summary and selection are moved from here; `config` is what holds them
  // afterwards.
  store_reviewed_setup(
      config,
      ReviewedSetup{std::move(name), std::move(chambers), std::move(summary), sharing_mode,
                    std::move(shared_user_ids), std::move(availability)},
      user_id);
  // Must come before the preparation, which may save a registration to the same file; saving this
  // copy afterwards would overwrite it.
  if (auto saved = save_config(*folder, config); !saved)
    co_return std::unexpected(std::move(saved.error()));

  auto prepared = co_await shared->hooks.prepare(config, session, *folder, user_id);
  if (!prepared) {
    // The preparation may have saved a registration before it failed: disable that, rather
    // than save over it and leave the Station registered at the service with no id here.
    if (auto current = load_config(*folder); current) config = std::move(*current);
    config.enabled = false;
    // If this save fails too, its error is returned in place of the preparation's.
    if (auto saved = save_config(*folder, config); !saved)
      co_return std::unexpected(std::move(saved.error()));
    co_return std::unexpected(std::move(prepared.error()));
  }
  if (auto started = co_await start_locked(user_id, std::move(*prepared)); !started)
    co_return std::unexpected(std::move(started.error()));

  // Read again because the preparation may have saved a registration that the `config` held here
  // lacks.
  auto reloaded = load_config(*folder);
  if (!reloaded) {
    // Unreadable now: stop again; the file cannot be saved over.
    if (auto stopped = co_await stop_locked(); !stopped)
      co_return std::unexpected(std::move(stopped.error()));
    co_return std::unexpected(std::move(reloaded.error()));
  }
  if (auto synced = co_await shared->hooks.synchronize(session, *reloaded); !synced) {
    // Stopping comes before disabling, so a failed save still leaves the runtime stopped. If the
    // stop itself fails, that error is returned and the file stays as it was.
    if (auto stopped = co_await stop_locked(); !stopped)
      co_return std::unexpected(std::move(stopped.error()));
    reloaded->enabled = false;
    if (auto saved = save_config(*folder, *reloaded); !saved)
      co_return std::unexpected(std::move(saved.error()));
    co_return std::unexpected(std::move(synced.error()));
  }
  co_return co_await start_again_from(*this, session, *folder, std::move(*reloaded), user_id);
}

}  // namespace tarno::station
