/*
 * Runs synchronize_station_control_plane against a scripted service and compares the exact text
 * and order of the requests it makes. The fixture holds one configuration and one
 * ScriptedControlPlane; a test changes either, runs a pass through sync() or error(), then reads
 * the recorded calls and records. kFullPass is the reference sequence, and the failure tests index
 * into it by position. Recorded calls pile up until clear_record(), so a test with several passes
 * clears them in between, while the members, Chambers and grants given to the script stay. The
 * rule behind most of the order is that the Station is published as private first and shared in
 * the last update.
 */
#include "station/sync/control_plane_sync.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "async_run.hpp"
#include "json/value_tree.hpp"
#include "scripted_control_plane.hpp"
#include "station/runner/chamber_projection.hpp"

namespace tarno::station {
namespace {

using chat_runner::testing::run_async;
using testing::ScriptedControlPlane;
using Calls = std::vector<std::string>;

// The Station's own id. It is stored as the runner_id and must parse as a StationId, because the
// pass refuses one that does not.
const std::string S = "0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59";
const std::string A = "6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b";  // on the service and here
const std::string B = "7a1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e";  // new here
const std::string X = "8b2d3e4f-5a6b-4c7d-9e8f-0a1b2c3d4e5f";  // removed here

// The id must be a valid UUID text, since value() throws on a parse failure. The workspace root is
// a local path; the expected service records in these tests do not contain it.
LocalChamber synced_chamber(const std::string& id, std::string name, bool paused = false) {
  return LocalChamber{.id = core::ChamberId::from_str(id).value(),
                      .name = std::move(name),
                      .paused = paused,
                      .workspace_roots = {"/home/owner/" + id},
                      .capabilities = {"filesystem.read"}};
}

// Starts from a Station with Chambers A and B here, and X and A on the service. One pass therefore
// has to delete X, update A and create B. The sharing mode is left at its default, under which a
// pass neither lists members nor puts grants.
class ControlPlaneSync : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.runner_id = S;
    config_.station_name = "Studio";
    config_.capabilities = {"filesystem.read"};
    config_.chambers = {synced_chamber(A, "Work"), synced_chamber(B, "Photos", true)};
    // B differs from A in both respects that tests look at: it is paused and it is local-first.
    // The Station's data mode can therefore show which Chamber it was taken from.
    config_.chambers[1].data_egress = core::DataEgressMode::LocalFirst;
    service_.server_chambers = {X, A};
  }
  // Shares with one person, with stale grants on the Station and on Chamber A.
  void share_with_one_person() {
    config_.sharing_mode = LocalSharingMode::SelectedPeople;
    config_.shared_user_ids = {"u-2"};
    // The selected person must be in the service's member list, or the pass ends before it writes
    // anything.
    service_.members = {{"owner-1", true}, {"u-2", true}};
    service_.station_grant_list = {{"g1", "user", "u-old", "use"}};
    // Chamber A gets a stale organisation grant where the Station has a stale user grant, so the
    // removal of both principal types is covered. B has no grants, which is why its part of the
    // full pass has no removal.
    service_.chamber_grant_lists[A] = {{"g2", "organisation", "org-1", "use"}};
  }
  // The short pause keeps tests with repeated Station reads quick.
  // WaitsForTheServiceToKnowTheStation calls the function itself because it needs a longer,
  // measurable pause.
  std::expected<void, RunnerError> sync() {
    return run_async(
        synchronize_station_control_plane(service_, config_, std::chrono::milliseconds(1)));
  }
  // Folds the result into one string, so a test compares success and failure the same way and a
  // mismatch prints the actual message.
  std::string error() {
    const auto result = sync();
    return result ? std::string("success") : result.error().message;
  }

  LocalConfig config_;
  ScriptedControlPlane service_;
};

// The 19 requests of a complete pass for share_with_one_person(). Positions count from one and
// matter: fail_call 7 hits "delete_chamber X", and the failure table relies on these numbers.
// Adding or moving a request here means renumbering that table. The two update_station calls
// enclose the Chamber and grant work: the first publishes privately, the second opens sharing.
const Calls kFullPass = {
    "get_station " + S,
    "account",
    "list_members",
    "update_station " + S,
    "put_station_availability " + S,
    "list_chambers " + S,
    "delete_chamber " + X,
    "update_chamber " + A,
    "create_chamber " + S + " " + B,
    "station_grants " + S,
    "remove_station_grant " + S + " g1",
    "put_station_grant " + S + " user:u-2:use",
    "chamber_grants " + A,
    "remove_chamber_grant " + A + " g2",
    "put_chamber_grant " + A + " user:u-2:use",
    "chamber_grants " + B,
    "put_chamber_grant " + B + " user:u-2:use",
    "update_station " + S,
    "station_lifecycle " + S + " activate",
};

TEST_F(ControlPlaneSync, OnePassPublishesPrivatelyThenShares) {
  share_with_one_person();
  ASSERT_EQ(error(), "success");
  EXPECT_EQ(service_.calls, kFullPass);

  // The first update carries the whole public Station record but says "only_me", although the
  // configuration asks for selected people.
  ASSERT_EQ(service_.station_updates.size(), 2u);
  EXPECT_EQ(service_.station_updates[0],
            (StationRecordUpdate{.name = "Studio",
                                 .sharing_mode = "only_me",
                                 .availability_mode = "app_open",
                                 .data_mode = "standard",
                                 .capabilities = Calls{"filesystem.read"}}));
  // The remaining fields stay unset, so the comparison also proves that the second update sends
  // the sharing mode and nothing else.
  StationRecordUpdate sharing_only;
  sharing_only.sharing_mode = "selected_people";
  EXPECT_EQ(service_.station_updates[1], sharing_only);
  EXPECT_EQ(service_.policies.at(0).tree().at("station_id"), S);

  const auto station = core::StationId::from_str(S).value();
  // The expected hint, policy and limits come from the same projection function the Station code
  // offers. This test thus checks that the values arrive in the request, not how they are worked
  // out.
  const auto work = public_chamber_projection(config_.chambers[0], station).value();
  ASSERT_EQ(service_.updated.size(), 1u);
  // clear_display_hint is false because the projection gives a hint to send. The state is spelled
  // out for an update, and A is running, hence "active".
  EXPECT_EQ(service_.updated[0], (ChamberRecordUpdate{.name = "Work",
                                                      .display_hint = work.display_hint,
                                                      .clear_display_hint = false,
                                                      .state = "active",
                                                      .capabilities = {"filesystem.read"},
                                                      .data_mode = "standard",
                                                      .network_policy = work.network_policy,
                                                      .resource_limits = work.resource_limits}));
  const auto photos = public_chamber_projection(config_.chambers[1], station).value();
  ASSERT_EQ(service_.created.size(), 1u);
  // B is paused, yet it is created like any other Chamber, and the expected creation record names
  // no state. Its LocalFirst mode travels as "local_first".
  EXPECT_EQ(service_.created[0], (NewChamberRecord{.id = B,
                                                   .name = "Photos",
                                                   .display_hint = photos.display_hint,
                                                   .capabilities = {"filesystem.read"},
                                                   .data_mode = "local_first",
                                                   .network_policy = photos.network_policy,
                                                   .resource_limits = photos.resource_limits}));
}

// Fails one request per pass, from the second to the last, and expects the pass to stop right
// there with a message naming the step. The first request is left out because a failed Station
// read is retried instead of ending the pass. Calls 13 and 16 share a sentence, as do 15 and 17,
// because Chambers A and B go through the same steps.
TEST_F(ControlPlaneSync, EachFailedCallEndsThePassWithItsSentence) {
  share_with_one_person();
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {2, "resolve Station sharing organisation: boom"},
      {3, "verify Station sharing members: boom"},
      {4, "synchronize Station policy failed: boom"},
      {5, "synchronize Station availability failed: boom"},
      {6, "list synchronized Chambers failed: boom"},
      {7, "revoke removed Chamber failed: boom"},
      {8, "activate synchronized Chamber failed: boom"},
      {9, "create synchronized Chamber failed: boom"},
      {10, "list Station sharing grants failed: boom"},
      {11, "remove stale Station sharing grant failed: boom"},
      {12, "apply Station sharing grant failed: boom"},
      {13, "list Chamber sharing grants failed: boom"},
      {14, "remove stale Chamber sharing grant failed: boom"},
      {15, "apply Chamber sharing grant failed: boom"},
      {16, "list Chamber sharing grants failed: boom"},
      {17, "apply Chamber sharing grant failed: boom"},
      {18, "publish Station sharing mode failed: boom"},
      {19, "make synchronized Station available failed: boom"},
  };
  for (const auto& [call, text] : cases) {
    // Without this the calls of the previous case would still be in the record and the prefix
    // comparison would fail.
    service_.clear_record();
    service_.fail_call = call;
    EXPECT_EQ(error(), text) << "call " << call;
    // The failing request is recorded too, so the expected prefix includes it: for call 7 it is
    // the first seven entries, ending with "delete_chamber X". Nothing may follow it, neither a
    // retry nor a clean-up request.
    EXPECT_EQ(service_.calls, Calls(kFullPass.begin(), kFullPass.begin() + call))
        << "call " << call;
    // Before the final update the Station stays private.
    for (std::size_t i = 0; i < service_.station_updates.size() && call < 18; ++i)
      EXPECT_EQ(service_.station_updates[i].sharing_mode, "only_me");
  }
}

TEST_F(ControlPlaneSync, APassThatFailedPartWayIsCompletedByTheNext) {
  share_with_one_person();
  // Call 10 is the listing of the Station's grants. By then the Chambers have been written, but no
  // grant has been touched.
  service_.fail_call = 10;
  EXPECT_EQ(error(), "list Station sharing grants failed: boom");
  EXPECT_EQ(service_.updated.size(), 1u);
  EXPECT_EQ(service_.station_updates.back().sharing_mode, "only_me");
  service_.clear_record();
  // clear_record() leaves the script's failure setting to the test, so it is lifted explicitly
  // before the second pass.
  service_.fail_call.reset();
  EXPECT_EQ(error(), "success");
  // The second pass starts from the beginning and repeats the whole sequence rather than resuming
  // at call 10. The script keeps listing X and A whatever was deleted or created, which is why the
  // same list is expected again.
  EXPECT_EQ(service_.calls, kFullPass);
}

TEST_F(ControlPlaneSync, StationIdentityIsCheckedBeforeAnyRequest) {
  // An absent, an empty and a blank id are treated alike, and none of them may reach the service.
  for (const auto& id : {std::optional<std::string>(), std::optional<std::string>(""),
                         std::optional<std::string>(" \t\n")}) {
    config_.runner_id = id;
    EXPECT_EQ(error(), "Station identity is missing during Chamber synchronization");
    EXPECT_TRUE(service_.calls.empty());
  }
  // Surrounding white space passes the check and travels as stored, but is no Station id.
  config_.runner_id = " " + S + " ";
  // The Station read succeeds with this id, so there is one request and no waiting. Parsing it as
  // a Station id comes afterwards and ends the pass before the account is read.
  EXPECT_EQ(error(), "synchronized Station identity is invalid");
  // The two spaces after "get_station" are the separator and the id's own leading space, which
  // shows that the id was not trimmed.
  EXPECT_EQ(service_.calls, Calls{"get_station  " + S + " "});
}

TEST_F(ControlPlaneSync, WaitsForTheServiceToKnowTheStation) {
  // Two reads fail and the third succeeds, so the pass waits twice: at least 60 ms with a pause of
  // 30 ms.
  service_.failed_station_reads = 2;
  const auto pause = std::chrono::milliseconds(30);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_async(synchronize_station_control_plane(service_, config_, pause)));
  // Only a lower bound is checked, because a loaded machine may sleep longer. The steady clock
  // keeps changes of the system time out of the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2 * pause);
  EXPECT_EQ(Calls(service_.calls.begin(), service_.calls.begin() + 4),
            (Calls{"get_station " + S, "get_station " + S, "get_station " + S, "account"}));
}

TEST_F(ControlPlaneSync, GivesUpAfterEightyReads) {
  // Any number of at least eighty would do; it makes every read within the limit fail. The call
  // list then proves both the count and that nothing else was requested.
  service_.failed_station_reads = 1000;
  EXPECT_EQ(error(), "the secure Station handshake did not finish; no Chamber was shared");
  EXPECT_EQ(service_.calls, Calls(80, "get_station " + S));
}

TEST_F(ControlPlaneSync, IneligibleSelectedPeopleKeepTheStationUntouched) {
  config_.sharing_mode = LocalSharingMode::SelectedPeople;
  // The script answers with two members flagged true and one flagged false. The members stay the
  // same for all cases; just the selection changes.
  service_.members = {{"owner-1", true}, {"u-2", true}, {"u-asleep", false}};
  const std::string ineligible =
      "a reviewed Station member is no longer eligible; sharing stayed private";
  struct Case {
    std::vector<std::string> shared;
    std::string error;
    Calls calls;
  };
  // An empty selection is refused before the member list is fetched. In the second case u-2 is
  // eligible but owner-1 is not, although it is flagged true like u-2: one ineligible person
  // refuses the whole selection. "U-2" shows that ids are compared with their case. No case gets
  // as far as update_station, so the service keeps what it had.
  const std::vector<Case> cases = {
      {{}, "selected-people sharing has no reviewed members", {"get_station " + S, "account"}},
      {{"u-2", "owner-1"}, ineligible, {"get_station " + S, "account", "list_members"}},
      {{"u-asleep"}, ineligible, {"get_station " + S, "account", "list_members"}},
      {{"u-unknown"}, ineligible, {"get_station " + S, "account", "list_members"}},
      {{"U-2"}, ineligible, {"get_station " + S, "account", "list_members"}},
  };
  for (const auto& c : cases) {
    service_.clear_record();
    config_.shared_user_ids = c.shared;
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(service_.calls, c.calls);
  }
}

// Picks out the grant listings, removals and puts by the word "grant" in their text and keeps
// their order. Tests about sharing then need not repeat the Station and Chamber requests around
// them.
std::vector<std::string> grant_calls(const Calls& calls) {
  std::vector<std::string> out;
  for (const auto& call : calls)
    if (call.find("grant") != std::string::npos) out.push_back(call);
  return out;
}

TEST_F(ControlPlaneSync, GrantsFollowTheSharingMode) {
  // One grant for each outcome: a user, the organisation with the wanted "use", the same
  // organisation with "manage", and a team, which no sharing mode touches.
  const std::vector<SharingGrant> existing = {{"g-user", "user", "u-2", "use"},
                                              {"g-org", "organisation", "org-1", "use"},
                                              {"g-org-manage", "organisation", "org-1", "manage"},
                                              {"g-team", "team", "t-1", "use"}};
  // Both Chambers are already on the service, so the Station, A and B can all start with the same
  // four grants and should end with the same requests.
  service_.server_chambers = {A, B};
  service_.station_grant_list = existing;
  service_.chamber_grant_lists[A] = existing;
  service_.chamber_grant_lists[B] = existing;
  struct Case {
    LocalSharingMode mode;
    std::vector<std::string> shared;
    Calls calls;  // for the Station; every Chamber gets the same
  };
  const std::vector<Case> cases = {
      // Private: every user and organisation grant goes, other principals stay, nothing is put.
      {LocalSharingMode::OnlyMe, {}, {"remove g-user", "remove g-org", "remove g-org-manage"}},
      // The wanted grant stays and is put again; the same pair with another permission goes.
      {LocalSharingMode::Organisation,
       {},
       {"remove g-user", "remove g-org-manage", "put organisation:org-1:use"}},
      // A person listed twice is put twice.
      {LocalSharingMode::SelectedPeople,
       {"u-2", "u-2"},
       {"remove g-org", "remove g-org-manage", "put user:u-2:use", "put user:u-2:use"}},
  };
  // Needed for the SelectedPeople case, whose pass would otherwise end at the eligibility check.
  // Clearing the record between cases leaves the members and the existing grants in place.
  service_.members = {{"u-2", true}};
  for (const auto& c : cases) {
    service_.clear_record();
    config_.sharing_mode = c.mode;
    config_.shared_user_ids = c.shared;
    ASSERT_EQ(error(), "success");
    Calls expected;
    // Expands a case's short calls into the script's recorded text. For kind "station", "remove
    // g-user" splits at the space into "remove" and " g-user" and becomes "remove_station_grant S
    // g-user", with S standing for the id. The listing comes first because removals are chosen
    // from it.
    const auto add = [&](const std::string& kind, const std::string& id) {
      expected.push_back(kind + "_grants " + id);
      for (const auto& call : c.calls) {
        const auto space = call.find(' ');
        expected.push_back(call.substr(0, space) + "_" + kind + "_grant " + id +
                           call.substr(space));
      }
    };
    // The order is part of the expectation: the Station's grants are settled first, then the
    // Chambers' in configuration order.
    add("station", S);
    add("chamber", A);
    add("chamber", B);
    EXPECT_EQ(grant_calls(service_.calls), expected);
  }
}

TEST_F(ControlPlaneSync, PausedChambersAreStillPublishedAndShared) {
  config_.sharing_mode = LocalSharingMode::Organisation;
  // B is paused already, so now no Chamber is running. The Station's data mode falls back to
  // "standard" rather than taking B's local_first.
  config_.chambers[0].paused = true;
  config_.availability.value = LocalAvailability::ManagedService{};
  ASSERT_EQ(error(), "success");
  EXPECT_EQ(service_.station_updates[0].data_mode, "standard");
  EXPECT_EQ(service_.station_updates[0].availability_mode, "background_service");
  EXPECT_EQ(service_.updated.at(0).state, "paused");
  // No existing grants are scripted here, so each listing is followed directly by the put. The
  // organisation's id is not in the configuration; it comes from the service's account.
  EXPECT_EQ(grant_calls(service_.calls),
            (Calls{"station_grants " + S, "put_station_grant " + S + " organisation:org-1:use",
                   "chamber_grants " + A, "put_chamber_grant " + A + " organisation:org-1:use",
                   "chamber_grants " + B, "put_chamber_grant " + B + " organisation:org-1:use"}));
}

TEST_F(ControlPlaneSync, StationDataModeIsTheFirstRunningChambers) {
  // A is standard and comes first but is paused, while B is local-first and running. The answer
  // "local_first" shows that paused Chambers are passed over.
  config_.chambers[0].paused = true;
  config_.chambers[1].paused = false;
  ASSERT_EQ(error(), "success");
  EXPECT_EQ(service_.station_updates[0].data_mode, "local_first");
  EXPECT_EQ(service_.station_updates[0].name, "Studio");
  // The checks below read station_updates[0], which would still be the first pass's update without
  // this.
  service_.clear_record();
  config_.station_name.reset();
  config_.chambers.clear();
  ASSERT_EQ(error(), "success");
  EXPECT_EQ(service_.station_updates[0].data_mode, "standard");
  // A Station without a name leaves the field unset in the update, which differs from sending an
  // empty name.
  EXPECT_EQ(service_.station_updates[0].name, std::nullopt);
}

TEST_F(ControlPlaneSync, ChambersMatchByExactIdText) {
  // The service's copy of A in upper case is another Chamber: it is removed, A is created.
  std::string upper = A;
  // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
  // plain char may hold.
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  service_.server_chambers = {upper, X};
  // Keeps A alone, so the single expected creation is A's.
  config_.chambers.resize(1);
  ASSERT_EQ(error(), "success");
  // Four requests come before the Chamber list here: the Station read, the account, the private
  // update and the availability. That is one fewer than in the full pass, because private sharing
  // lists no members. Removals follow the order of the service's list and come before the
  // creation.
  EXPECT_EQ(Calls(service_.calls.begin() + 4, service_.calls.begin() + 8),
            (Calls{"list_chambers " + S, "delete_chamber " + upper, "delete_chamber " + X,
                   "create_chamber " + S + " " + A}));
  // With no Chamber here, every Chamber of the Station on the service is removed.
  service_.clear_record();
  service_.server_chambers = {A, B};
  config_.chambers.clear();
  ASSERT_EQ(error(), "success");
  // Even with no Chambers left, the Station's own grants are checked and the final sharing update
  // is sent.
  EXPECT_EQ(Calls(service_.calls.begin() + 4, service_.calls.begin() + 9),
            (Calls{"list_chambers " + S, "delete_chamber " + A, "delete_chamber " + B,
                   "station_grants " + S, "update_station " + S}));
}

TEST_F(ControlPlaneSync, AChamberThatCannotBeProjectedEndsThePass) {
  // The digest is not hexadecimal, so B's projection fails. B is second in the configuration,
  // which lets the test see what happened to A before it.
  config_.chambers[1].local_model =
      LocalModelConfig{"http://127.0.0.1:11434", "llama3", "not-a-digest", 8192, 1024};
  EXPECT_EQ(error(), "local model digest must be 64 hexadecimal characters");
  // A's update has already been sent, so Chambers are projected as the pass reaches them and not
  // all up front. A bad one does not undo those before it.
  EXPECT_EQ(service_.calls.back(), "update_chamber " + A);
  EXPECT_TRUE(service_.created.empty());
}

TEST_F(ControlPlaneSync, NeverWritesTheConfiguration) {
  share_with_one_person();
  // A full copy, so a change to any field the configuration compares, Chambers included, would
  // show.
  const auto before = config_;
  ASSERT_EQ(error(), "success");
  EXPECT_EQ(config_, before);
}

}  // namespace
}  // namespace tarno::station
