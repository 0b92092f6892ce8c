/*
 * Brings the service's record of a Station into line with the local configuration in one ordered
 * pass that stops at the first error. It waits until the service knows the Station, settles who it
 * is shared with, writes the record as private, then sends the availability, the Chambers and the
 * grants, and publishes the chosen sharing mode and activates the Station last. The sharing list
 * is built before the first write, so an ineligible member ends the pass with nothing written.
 * Nothing is rolled back after a failure; a later pass lists the service's state afresh and works
 * from that.
 */
#include "station/sync/control_plane_sync.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "json/white_space.hpp"
#include "runtime/time.hpp"
#include "station/error_chain.hpp"
#include "station/runner/chamber_projection.hpp"
#include "station/sync/availability_sync.hpp"

namespace tarno::station {
namespace {

using Result = std::expected<void, RunnerError>;
// Records handed to a call are named locals first: g++ 12 mishandles a braced temporary passed
// by value to a coroutine.
using Principal = std::pair<std::string, std::string>;  // (principal type, principal id)

// With the pause below, a Station that never appears costs 80 × 250 ms = 20 s of sleeping, plus
// the time of the reads themselves.
constexpr int kStationReads = 80;
constexpr auto kStationReadPause = std::chrono::milliseconds(250);

std::string_view sharing_text(LocalSharingMode mode) {
  switch (mode) {
    case LocalSharingMode::OnlyMe:
      return "only_me";
    case LocalSharingMode::SelectedPeople:
      return "selected_people";
    case LocalSharingMode::Organisation:
      return "organisation";
  }
  // A value outside the enumeration falls back to the private mode, so it can never widen sharing.
  return "only_me";
}

// The service's word for the managed mode is "background_service".
std::string_view availability_text(const LocalAvailability& availability) {
  // There is one overload for each mode and no catch-all, so a mode added to the variant fails to
  // compile until it is given a word here.
  struct Text {
    std::string_view operator()(const LocalAvailability::AppOpen&) const { return "app_open"; }
    std::string_view operator()(const LocalAvailability::StartAtLogin&) const {
      return "start_at_login";
    }
    std::string_view operator()(const LocalAvailability::Scheduled&) const { return "scheduled"; }
    std::string_view operator()(const LocalAvailability::ManagedService&) const {
      return "background_service";
    }
  };
  return std::visit(Text{}, availability.value);
}

// The data mode of the Station record: that of the first Chamber that runs.
std::string station_data_mode(const LocalConfig& config) {
  // Order matters: with a paused first Chamber and a running second one, the second decides. When
  // every Chamber is paused, or there are none, the result is "standard".
  for (const auto& chamber : config.chambers)
    if (!chamber.paused) return std::string(core::to_string(chamber.data_egress));
  return "standard";
}

// The same principals in two forms: `list` drives the puts, `wanted` answers the lookup for each
// existing grant.
struct Sharing {
  std::vector<Principal> list;  // in the configuration's order, repeats kept
  std::set<Principal> wanted;
};

// Decides who gets a grant and writes nothing. For selected people, the first id that fails the
// check refuses the whole pass instead of being left out of the list.
boost::asio::awaitable<std::expected<Sharing, RunnerError>> sharing_principals(
    StationControlPlaneCalls& calls, const LocalConfig& config, const AccountIdentity& account) {
  Sharing sharing;
  switch (config.sharing_mode) {
    // Both collections stay empty, which makes every existing organisation or user grant stale, so
    // going back to private removes them all.
    case LocalSharingMode::OnlyMe:
      break;
    case LocalSharingMode::Organisation:
      sharing.list.emplace_back("organisation", account.org_id);
      break;
    case LocalSharingMode::SelectedPeople: {
      if (config.shared_user_ids.empty())
        co_return std::unexpected(RunnerError{"selected-people sharing has no reviewed members"});
      // The member list is fetched once per pass and every id is checked against it, so someone
      // deactivated since the setup was reviewed is caught here.
      auto members = co_await calls.list_members();
      if (!members)
        co_return std::unexpected(
            with_cause("verify Station sharing members", members.error().text));
      for (const auto& id : config.shared_user_ids) {
        // The owner's own id is refused even when it is an active member; a selected person must
        // be somebody else.
        const bool eligible = id != account.user_id &&
                              std::ranges::any_of(*members, [&](const OrganisationMember& member) {
                                return member.user_id == id && member.activated;
                              });
        if (!eligible)
          co_return std::unexpected(RunnerError{
              "a reviewed Station member is no longer eligible; sharing stayed private"});
        sharing.list.emplace_back("user", id);
      }
      break;
    }
  }
  sharing.wanted.insert(sharing.list.begin(), sharing.list.end());
  co_return sharing;
}

// Other principal types are never touched; a wanted pair with another permission is stale.
bool is_stale(const SharingGrant& grant, const std::set<Principal>& wanted) {
  // For example, with only ("user", "m1") wanted, a grant for ("user", "m2") is stale, and a grant
  // for "m1" is kept only when its permission is "use".
  if (grant.principal_type != "organisation" && grant.principal_type != "user") return false;
  return !wanted.contains(Principal{grant.principal_type, grant.principal_id}) ||
         grant.permission != "use";
}

// The permission must stay the one `is_stale` accepts; otherwise each pass would remove the grants
// that the pass before it had put.
SharingGrantInput grant_input(const Principal& principal) {
  return SharingGrantInput{principal.first, principal.second, "use"};
}

// The Station's grants, then each Chamber's, share one procedure: remove the stale ones, then
// put every wanted principal again, wanted ones that exist included.
boost::asio::awaitable<Result> reconcile_station_grants(StationControlPlaneCalls& calls,
                                                        const std::string& station_id,
                                                        const Sharing& sharing) {
  // `station_id` and `sharing` are references held across every suspension, so the caller keeps
  // both alive until this coroutine has finished.
  auto grants = co_await calls.station_grants(station_id);
  if (!grants)
    co_return std::unexpected(
        with_cause("list Station sharing grants failed", grants.error().text));
  for (const auto& grant : *grants) {
    if (!is_stale(grant, sharing.wanted)) continue;
    auto removed = co_await calls.remove_station_grant(station_id, grant.id);
    if (!removed)
      co_return std::unexpected(
          with_cause("remove stale Station sharing grant failed", removed.error().text));
  }
  // The puts come after all removals, so a wanted principal whose old grant had another permission
  // gets a new one here. A repeated entry in the list is simply put again.
  for (const auto& principal : sharing.list) {
    auto input = grant_input(principal);
    auto put = co_await calls.put_station_grant(station_id, std::move(input));
    if (!put)
      co_return std::unexpected(with_cause("apply Station sharing grant failed", put.error().text));
  }
  co_return Result{};
}

// Receives the same `sharing` as the Station, so a Chamber cannot have a different audience. A
// failure leaves the grants already changed as they are.
boost::asio::awaitable<Result> reconcile_chamber_grants(StationControlPlaneCalls& calls,
                                                        const std::string& chamber_id,
                                                        const Sharing& sharing) {
  auto grants = co_await calls.chamber_grants(chamber_id);
  if (!grants)
    co_return std::unexpected(
        with_cause("list Chamber sharing grants failed", grants.error().text));
  for (const auto& grant : *grants) {
    if (!is_stale(grant, sharing.wanted)) continue;
    auto removed = co_await calls.remove_chamber_grant(chamber_id, grant.id);
    if (!removed)
      co_return std::unexpected(
          with_cause("remove stale Chamber sharing grant failed", removed.error().text));
  }
  for (const auto& principal : sharing.list) {
    auto input = grant_input(principal);
    auto put = co_await calls.put_chamber_grant(chamber_id, std::move(input));
    if (!put)
      co_return std::unexpected(with_cause("apply Chamber sharing grant failed", put.error().text));
  }
  co_return Result{};
}

// The runtime registers the Station with the service as its tunnel comes up; until then every
// read fails, whatever it says.
boost::asio::awaitable<bool> wait_for_station(StationControlPlaneCalls& calls,
                                              const std::string& station_id,
                                              std::chrono::milliseconds pause) {
  for (int read = 0; read < kStationReads; ++read) {
    if (co_await calls.get_station(station_id)) co_return true;
    // The pause also follows the last failed read, so giving up takes the full number of pauses.
    co_await runtime::sleep_for(pause);
  }
  co_return false;
}

// Compares by Chamber id: ids only the service has are deleted, ids on both sides are updated, and
// ids only the configuration has are created. The first failure leaves the earlier changes in
// place.
boost::asio::awaitable<Result> synchronize_chambers(StationControlPlaneCalls& calls,
                                                    const LocalConfig& config,
                                                    const std::string& station_id,
                                                    const core::StationId& parsed_id) {
  auto server = co_await calls.list_chambers(station_id);
  if (!server)
    co_return std::unexpected(with_cause("list synchronized Chambers failed", server.error().text));
  // Paused Chambers count as local too; they are updated to "paused" below, not deleted.
  std::set<std::string> local_ids;
  for (const auto& chamber : config.chambers) local_ids.insert(chamber.id.to_string());

  // Removals first, so that nothing removed locally is shared again on the way.
  for (const auto& id : *server) {
    if (local_ids.contains(id)) continue;
    auto deleted = co_await calls.delete_chamber(id);
    if (!deleted)
      co_return std::unexpected(with_cause("revoke removed Chamber failed", deleted.error().text));
  }

  for (const auto& chamber : config.chambers) {
    const auto id = chamber.id.to_string();
    // Only this projection of the Chamber's limits and hint is sent. A Chamber that cannot be
    // projected ends the pass before its own request, but after those of the Chambers ahead of it.
    auto projection = public_chamber_projection(chamber, parsed_id);
    if (!projection) co_return std::unexpected(std::move(projection.error()));
    const auto data_mode = std::string(core::to_string(chamber.data_egress));
    // `server` was listed before the deletions and still holds the deleted ids. That does no harm,
    // since none of those ids belongs to a local Chamber.
    if (std::ranges::find(*server, id) != server->end()) {
      ChamberRecordUpdate update{.name = chamber.name,
                                 .display_hint = std::move(projection->display_hint),
                                 .clear_display_hint = false,
                                 .state = chamber.paused ? "paused" : "active",
                                 .capabilities = chamber.capabilities,
                                 .data_mode = data_mode,
                                 .network_policy = std::move(projection->network_policy),
                                 .resource_limits = std::move(projection->resource_limits)};
      auto updated = co_await calls.update_chamber(id, std::move(update));
      if (!updated)
        co_return std::unexpected(
            with_cause("activate synchronized Chamber failed", updated.error().text));
    } else {
      NewChamberRecord input{.id = id,
                             .name = chamber.name,
                             .display_hint = std::move(projection->display_hint),
                             .capabilities = chamber.capabilities,
                             .data_mode = data_mode,
                             .network_policy = std::move(projection->network_policy),
                             .resource_limits = std::move(projection->resource_limits)};
      auto created = co_await calls.create_chamber(station_id, std::move(input));
      if (!created)
        co_return std::unexpected(
            with_cause("create synchronized Chamber failed", created.error().text));
    }
  }
  co_return Result{};
}

}  // namespace

boost::asio::awaitable<Result> synchronize_station_control_plane(StationControlPlaneCalls& calls,
                                                                 LocalConfig config) {
  co_return co_await synchronize_station_control_plane(calls, std::move(config), kStationReadPause);
}

boost::asio::awaitable<Result> synchronize_station_control_plane(
    StationControlPlaneCalls& calls, LocalConfig config, std::chrono::milliseconds read_pause) {
  // The empty optional is tested first, so the dereference is reached only with a value. An id of
  // nothing but white space counts as missing.
  if (!config.runner_id || json::trim_unicode_white_space(*config.runner_id).empty())
    co_return std::unexpected(
        RunnerError{"Station identity is missing during Chamber synchronization"});
  // The stored text, untrimmed, is what every request carries.
  const std::string station_id = *config.runner_id;

  // Nothing may be written before this succeeds: the record updated below exists only once the
  // runtime has registered the Station.
  if (!co_await wait_for_station(calls, station_id, read_pause))
    co_return std::unexpected(
        RunnerError{"the secure Station handshake did not finish; no Chamber was shared"});
  // The parsed form is needed for the Chamber projections, while the requests go on using the
  // text.
  const auto parsed_id = core::StationId::from_str(station_id);
  if (!parsed_id)
    co_return std::unexpected(RunnerError{"synchronized Station identity is invalid"});

  auto account = co_await calls.account();
  if (!account)
    co_return std::unexpected(
        with_cause("resolve Station sharing organisation", account.error().text));
  // This has to stay ahead of the first update: a refusal here leaves the service's record
  // untouched by this pass.
  auto sharing = co_await sharing_principals(calls, config, *account);
  if (!sharing) co_return std::unexpected(std::move(sharing.error()));

  // Private until Chambers and grants are in place.
  StationRecordUpdate private_update{
      .name = config.station_name,
      .sharing_mode = "only_me",
      .availability_mode = std::string(availability_text(config.availability)),
      .data_mode = station_data_mode(config),
      .capabilities = config.capabilities};
  // From here until the sharing mode is published, a failure leaves the record at "only_me", even
  // if some Chambers or grants have already been written.
  auto first = co_await calls.update_station(station_id, std::move(private_update));
  if (!first)
    co_return std::unexpected(with_cause("synchronize Station policy failed", first.error().text));

  // Passes a copy of the configuration, which is still needed for the Chambers and the grants.
  if (auto availability = co_await synchronize_station_availability(calls, station_id, config);
      !availability)
    co_return availability;

  if (auto chambers = co_await synchronize_chambers(calls, config, station_id, *parsed_id);
      !chambers)
    co_return chambers;

  if (auto grants = co_await reconcile_station_grants(calls, station_id, *sharing); !grants)
    co_return grants;
  // Comes after the Chambers were synchronised, so a Chamber created in this pass already exists
  // when its grants are listed. Paused Chambers get their grants as well.
  for (const auto& chamber : config.chambers)
    if (auto grants = co_await reconcile_chamber_grants(calls, chamber.id.to_string(), *sharing);
        !grants)
      co_return grants;

  // Sets the sharing mode and nothing else; the other fields went out with the private update.
  StationRecordUpdate sharing_only;
  sharing_only.sharing_mode = std::string(sharing_text(config.sharing_mode));
  auto published = co_await calls.update_station(station_id, std::move(sharing_only));
  if (!published)
    co_return std::unexpected(
        with_cause("publish Station sharing mode failed", published.error().text));

  // Activation is last, so the Station is made available only with its final sharing mode. If this
  // call fails, that mode has already been published.
  auto activated = co_await calls.station_lifecycle(station_id, "activate");
  if (!activated)
    co_return std::unexpected(
        with_cause("make synchronized Station available failed", activated.error().text));
  co_return Result{};
}

}  // namespace tarno::station
