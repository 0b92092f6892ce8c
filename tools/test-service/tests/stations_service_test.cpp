// The local service's Station calls through the API client: the demo Station, Chambers and
// sharing grants created, changed and removed, availability policies, and a pairing whose
// confirmation registers a Station.

#include <algorithm>
#include <map>

#include "client.hpp"
#include "core/availability/availability_policy.hpp"
#include "json/write.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;

// Googletest builds a new fixture object for each test, so each test starts its own Service and
// signs in anew. The members are initialised in the order they are declared: the client needs the
// service's origin, and the token needs both of them. Moving one above what it uses would read an
// object that does not exist yet.
struct StationsService : ::testing::Test {
  std::unique_ptr<Service> service = [] {
    auto s = Service::start({});
    // ASSERT_ macros return void, so they can't be used in a lambda that returns a value. Aborting
    // stops the run here, before the members below dereference a missing service.
    if (!s) std::abort();
    return std::move(*s);
  }();
  Client client{service->origin()};
  std::string token = sign_in(client, kDemoEmail, service->demo_password());

  // A failed call is recorded as a test failure and then gives an empty list, so the caller
  // carries on. An empty result alone therefore doesn't say whether the Station has no Chambers or
  // the call failed.
  std::vector<api::ChamberView> chambers(const std::string& station) {
    auto list = client(api::chat_list_chambers, token, station);
    EXPECT_TRUE(list) << list.error().display_text();
    return list ? *list : std::vector<api::ChamberView>{};
  }
  // Keeps the service's order, so comparing the result with a fixed vector checks the order of the
  // listing as well as its content.
  std::vector<std::string> chamber_names(const std::string& station) {
    std::vector<std::string> names;
    for (const auto& c : chambers(station)) names.push_back(c.name);
    return names;
  }
  // Flattens a grant to type, id and permission, such as "user:u-2:use". The grant's own id is
  // left out because the service supplies it and a test can't write it down beforehand.
  std::vector<std::string> grant_principals(const std::vector<api::EnvironmentGrantView>& grants) {
    std::vector<std::string> out;
    for (const auto& g : grants)
      out.push_back(g.principal_type + ":" + g.principal_id + ":" + g.permission);
    return out;
  }
};

TEST_F(StationsService, TheDemoMemberHasOneStationWithTwoChambers) {
  auto stations = client(api::chat_list_stations, token);
  ASSERT_TRUE(stations) << stations.error().display_text();
  // Fatal on purpose: front() on an empty vector is undefined behaviour.
  ASSERT_EQ(stations->size(), 1u);
  const auto& station = stations->front();
  EXPECT_EQ(station.id, kDemoStationId);
  EXPECT_TRUE(station.owned);
  EXPECT_EQ(station.sharing_mode, "organisation");
  EXPECT_TRUE(station.active_availability);
  EXPECT_EQ(chamber_names(station.id), (std::vector<std::string>{"Projects", "Photos"}));

  // The same Station is also listed as a runner under the same id. The pairing test counts on this
  // when it looks for its new Station among the runners.
  auto runners = client(api::chat_list_runners, token);
  ASSERT_TRUE(runners);
  ASSERT_EQ(runners->size(), 1u);
  EXPECT_EQ(runners->front().id, kDemoStationId);

  // A member of another organisation sees none of it.
  const auto other = sign_in(client, kLockedEmail, service->demo_password());
  // The list call succeeds with nothing in it, whereas asking for the Station by its id, as below,
  // is an error.
  EXPECT_TRUE(client(api::chat_list_stations, other)->empty());
  const auto hidden = client(api::chat_get_station, other, std::string(kDemoStationId));
  ASSERT_FALSE(hidden);
  // The answer is 404 and not 403, the same as for an id that doesn't exist, so it doesn't reveal
  // that the Station is there.
  EXPECT_EQ(hidden.error().code, 404);
  EXPECT_EQ(client(api::chat_list_chambers, other, std::string(kDemoStationId)).error().code, 404);
}

TEST_F(StationsService, ChambersAreCreatedListedUpdatedAndDeleted) {
  const std::string station = kDemoStationId;
  api::NewChamberView input;
  // The caller picks the id, which is what lets the second create below collide with the first.
  input.id = "6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b";
  input.name = "Research";
  input.display_hint = "1 owner-approved local folder";
  input.capabilities = {"filesystem.read"};
  input.data_mode = "standard";
  input.network_policy =
      json::to_value(std::map<std::string, std::string>{{"mode", "deny_by_default"}}).value();
  auto created = client(api::chat_create_chamber, token, station, input);
  ASSERT_TRUE(created) << created.error().display_text();
  EXPECT_EQ(created->id, *input.id);
  EXPECT_EQ(created->state, "active");
  EXPECT_EQ(chamber_names(station), (std::vector<std::string>{"Projects", "Photos", "Research"}));
  // Creating is not repeatable: the same input again is a conflict, not a second Chamber or the
  // first one returned.
  EXPECT_EQ(client(api::chat_create_chamber, token, station, input).error().code, 409);

  api::ChamberUpdateView update;
  update.name = "Research notes";
  // A field left empty means "unchanged", so removing the hint takes a flag of its own.
  update.clear_display_hint = true;
  update.state = "paused";
  update.data_mode = "local_first";
  auto updated = client(api::chat_update_chamber, token, *input.id, update);
  ASSERT_TRUE(updated) << updated.error().display_text();
  EXPECT_EQ(updated->name, "Research notes");
  EXPECT_EQ(updated->display_hint, std::nullopt);
  EXPECT_EQ(updated->state, "paused");
  EXPECT_EQ(updated->data_mode, "local_first");
  EXPECT_EQ(updated->network_policy, input.network_policy);  // a null value leaves it
  // The revision goes up by one for the whole update, although four fields changed in it.
  EXPECT_EQ(updated->policy_revision, created->policy_revision + 1);
  // The other fields still hold the values accepted a moment ago, so the 400 can come only from
  // this state.
  update.state = "gone";
  EXPECT_EQ(client(api::chat_update_chamber, token, *input.id, update).error().code, 400);

  ASSERT_TRUE(client(api::chat_delete_chamber, token, *input.id));
  EXPECT_EQ(chamber_names(station), (std::vector<std::string>{"Projects", "Photos"}));
  EXPECT_EQ(client(api::chat_delete_chamber, token, *input.id).error().code, 404);
  // The update still carries the state "gone", which gave 400 on an existing Chamber. Here the
  // answer is 404, so the Chamber is looked up before the fields are judged.
  EXPECT_EQ(
      client(api::chat_update_chamber, token, std::string("not-a-chamber"), update).error().code,
      404);
}

TEST_F(StationsService, GrantsArePutOncePerPrincipalAndRemoved) {
  const std::string station = kDemoStationId;
  const auto chamber = chambers(station).at(0).id;
  auto org_grants = client(api::chat_station_grants, token, station);
  ASSERT_TRUE(org_grants);
  ASSERT_EQ(org_grants->size(), 1u);
  // The organisation's id is read from the grant already on the Station, so the expected strings
  // below don't depend on a fixed value.
  const auto org_id = org_grants->front().principal_id;

  const api::EnvironmentGrantInput person{"user", "u-2", "use"};
  auto put = client(api::chat_put_station_grant, token, station, person);
  ASSERT_TRUE(put) << put.error().display_text();
  // Putting it again keeps the one grant.
  EXPECT_EQ(client(api::chat_put_station_grant, token, station, person)->id, put->id);
  // Two entries after two puts show that the repeat added nothing. The organisation's grant comes
  // first and the new one after it.
  EXPECT_EQ(grant_principals(*client(api::chat_station_grants, token, station)),
            (std::vector<std::string>{"organisation:" + org_id + ":use", "user:u-2:use"}));
  // Removal goes by the grant's id, not by its principal, and a second removal finds nothing.
  ASSERT_TRUE(client(api::chat_remove_station_grant, token, station, put->id));
  EXPECT_EQ(client(api::chat_remove_station_grant, token, station, put->id).error().code, 404);
  EXPECT_EQ(grant_principals(*client(api::chat_station_grants, token, station)),
            (std::vector<std::string>{"organisation:" + org_id + ":use"}));

  auto on_chamber = client(api::chat_put_chamber_grant, token, chamber, person);
  ASSERT_TRUE(on_chamber) << on_chamber.error().display_text();
  // The count of two is the organisation's grant, which the Chamber already had, plus this one.
  // Removing it leaves the first, as the next check shows.
  EXPECT_EQ(client(api::chat_chamber_grants, token, chamber)->size(), 2u);
  ASSERT_TRUE(client(api::chat_remove_chamber_grant, token, chamber, on_chamber->id));
  EXPECT_EQ(grant_principals(*client(api::chat_chamber_grants, token, chamber)),
            (std::vector<std::string>{"organisation:" + org_id + ":use"}));
  // The permission "use" is valid here, so it is the principal type "team" that is refused.
  EXPECT_EQ(client(api::chat_put_chamber_grant, token, chamber,
                   api::EnvironmentGrantInput{"team", "t", "use"})
                .error()
                .code,
            400);
}

TEST_F(StationsService, TheStationRecordLifecycleAndAvailabilityChange) {
  const std::string station = kDemoStationId;
  api::StationUpdate update;
  update.sharing_mode = "only_me";
  update.availability_mode = "background_service";
  auto updated = client(api::chat_update_station, token, station, update);
  ASSERT_TRUE(updated) << updated.error().display_text();
  EXPECT_EQ(updated->sharing_mode, "only_me");
  EXPECT_EQ(updated->availability_mode, "background_service");
  EXPECT_EQ(updated->name, "Demo Studio");  // left out, left alone
  // The availability mode in the same update was accepted above, which leaves the sharing mode as
  // the cause of the 400.
  update.sharing_mode = "everyone";
  EXPECT_EQ(client(api::chat_update_station, token, station, update).error().code, 400);

  // The action travels as a plain word. "stop" clears owner_enabled, "activate" sets it again, and
  // an unknown word is a 400.
  auto stopped = client(api::chat_station_lifecycle, token, station, std::string("stop"));
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->owner_enabled);
  auto activated = client(api::chat_station_lifecycle, token, station, std::string("activate"));
  ASSERT_TRUE(activated);
  EXPECT_TRUE(activated->owner_enabled);
  EXPECT_EQ(
      client(api::chat_station_lifecycle, token, station, std::string("explode")).error().code,
      400);

  core::StationAvailabilityPolicy policy;
  policy.station_id = core::StationId::from_str(station).value();
  // The caller sets this revision and the service returns it as sent, unlike a Chamber's
  // policy_revision, which the service counts itself.
  policy.revision = 3;
  policy.timezone = "UTC";
  policy.max_clock_skew_ms = 30000;
  auto put =
      client(api::chat_put_station_availability, token, station, json::to_value(policy).value());
  ASSERT_TRUE(put) << put.error().display_text();
  EXPECT_EQ(put->revision, 3u);
  // The hash is worked out here from the local policy and must equal the service's, so the policy
  // has to mean the same on both sides after its trip through JSON. This must run before
  // station_id is changed below.
  EXPECT_EQ(put->policy_hash, policy.policy_hash().value().to_hex());
  // The policy is still well formed but names a different Station from the one in the call, which
  // gives 422 and not 400.
  policy.station_id = core::StationId::new_v4();
  EXPECT_EQ(
      client(api::chat_put_station_availability, token, station, json::to_value(policy).value())
          .error()
          .code,
      422);
  EXPECT_EQ(
      client(api::chat_get_station, token, std::string("5a7e1c2d-0000-4e8a-9c61-d2f4a7b8e901"))
          .error()
          .code,
      404);
}

TEST_F(StationsService, AConfirmedPairingRegistersTheStation) {
  auto issued = client(api::chat_create_station_pairing, token, std::string("Laptop"),
                       std::optional<std::string>("linux"), std::uint16_t{2});
  ASSERT_TRUE(issued) << issued.error().display_text();
  const auto& pairing = issued->pairing;
  EXPECT_EQ(pairing.status, "pending");
  // Eleven characters are five symbols, a hyphen and five more.
  EXPECT_EQ(issued->human_code.size(), 11u);
  EXPECT_EQ(client(api::chat_get_station_pairing, token, pairing.id)->intended_station,
            pairing.intended_station);

  // This code has the right shape, so it is refused for being the wrong code. The refusal leaves
  // the pairing open, and the real code still works below.
  auto wrong = client(api::chat_confirm_station_pairing, token, pairing.id,
                      std::string("AAAAA-AAAAA"), pairing.intended_station);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, 403);
  // Still just the demo Station: a refused confirmation registers nothing.
  EXPECT_EQ(client(api::chat_list_runners, token)->size(), 1u);

  auto confirmed = client(api::chat_confirm_station_pairing, token, pairing.id, issued->human_code,
                          pairing.intended_station);
  ASSERT_TRUE(confirmed) << confirmed.error().display_text();
  EXPECT_EQ(confirmed->status, "desktop_confirmed");
  // The wrong code above stays counted after the right one succeeds.
  EXPECT_EQ(confirmed->failed_attempts, 1u);
  // The Station's id is settled when the pairing is issued, so it is known before the Station can
  // be listed.
  const auto& id = pairing.intended_station.station_id;
  auto runners = client(api::chat_list_runners, token);
  ASSERT_TRUE(runners);
  ASSERT_TRUE(
      std::ranges::any_of(*runners, [&](const api::ChatRunnerView& r) { return r.id == id; }));
  auto station = client(api::chat_get_station, token, id);
  ASSERT_TRUE(station) << station.error().display_text();
  EXPECT_EQ(station->name, "Laptop");
  // A newly paired Station starts private and without Chambers, unlike the demo Station, which is
  // shared with the organisation.
  EXPECT_EQ(station->sharing_mode, "only_me");
  EXPECT_TRUE(chambers(id).empty());
  // The rename goes through the runner call and is read back through the Station call, so both
  // must reach the same name.
  ASSERT_TRUE(client(api::chat_rename_runner, token, id, std::string("Work laptop")));
  EXPECT_EQ(client(api::chat_get_station, token, id)->name, "Work laptop");
}

// The sharing panel's three permissions are stored as sent; anything else is refused.
TEST_F(StationsService, GrantsCarryUseApproveOrManage) {
  const std::string station = kDemoStationId;
  // The principal stays the same on each turn, so the second and third puts meet an existing
  // grant. They must answer with the new permission, not the stored one.
  for (const std::string permission : {"approve", "manage", "use"}) {
    auto put = client(api::chat_put_station_grant, token, station,
                      api::EnvironmentGrantInput{"user", "u-9", permission});
    ASSERT_TRUE(put) << permission << ": " << put.error().display_text();
    EXPECT_EQ(put->permission, permission);
  }
  EXPECT_EQ(client(api::chat_put_station_grant, token, station,
                   api::EnvironmentGrantInput{"user", "u-9", "own"})
                .error()
                .code,
            400);
}

// The desktop accepts only codes of five symbols, a hyphen and five more.
TEST_F(StationsService, PairingCodesFollowTheDesktopLinkGrammar) {
  constexpr std::string_view kSymbols = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  // One code shows at most ten symbols; twenty codes check 200 of them.
  for (int i = 0; i < 20; ++i) {
    auto issued = client(api::chat_create_station_pairing, token, std::string("Laptop"),
                         std::optional<std::string>("macos"), std::uint16_t{2});
    ASSERT_TRUE(issued) << issued.error().display_text();
    const auto& code = issued->human_code;
    // The loop can't notice a code that is too short, so the length is checked first. With eleven
    // characters, index 5 is the hyphen, and 0 to 4 and 6 to 10 are symbols.
    ASSERT_EQ(code.size(), 11u) << code;
    for (std::size_t k = 0; k < code.size(); ++k) {
      if (k == 5)
        EXPECT_EQ(code[k], '-') << code;
      else
        EXPECT_NE(kSymbols.find(code[k]), std::string_view::npos) << code;
    }
  }
}

}  // namespace
}  // namespace tarno::test_service
