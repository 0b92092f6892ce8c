// The Station supervisor against the local service, through the signed-in session's calls and
// the real runtime: activation registers this computer through a pairing it confirms, the
// service holds the projected Station, Chambers, sharing grants and availability, and admits
// the runtime's tunnel; a changed Chamber is synchronised; a service error at any step of
// activation leaves the Station disabled and the next activation completes it; the statuses on
// the watch channel for start, error and stop. The Station's credentials need a store, so these
// run only inside scripts/with-secret-service.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <ostream>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "desktop/station/session_service_calls.hpp"
#include "local_service.hpp"
#include "runtime/runtime.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/native_token_store.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station_status_print.hpp"
#include "status_log.hpp"
#include "test_service/state.hpp"
#include "tunnel_desk.hpp"

namespace tarno::desktop {
namespace station_end_to_end_test {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using station::LocalSharingMode;
using station::ReviewedChamber;
using station::StationStatus;
using S = station::StationState;
using station::testing::StatusLog;
using testing::local_service;

// Upper limit of one wait for a tunnel decision; a Station whose tunnel was cut first has to
// connect again.
constexpr auto kPatience = std::chrono::seconds(30);
using testing::TunnelDesk;
// Statuses are compared whole, so this has to match the runtime's message to the letter.
constexpr const char* kFatalTunnel =
    "Station protocol v2 stopped after a fatal identity or trust failure";

// Blocks the test until the coroutine is done. The runtime lives for this one call, while a
// Station started by an activation goes on running after it, so the Station cannot depend on this
// runtime.
template <class T>
T run(asio::awaitable<T> task) {
  runtime::Runtime runtime(2);
  return runtime.block_on(std::move(task));
}

// One read of the service's records through the API client.
template <class T, class Start>
T fetched(Start start) {
  // Turns the callback into a blocking read. Capturing the local promise by reference works
  // because get() keeps this frame alive until the answer is set.
  std::promise<api::CallResult<T>> promise;
  start([&promise](api::CallResult<T> answer) { promise.set_value(std::move(answer)); });
  auto answer = promise.get_future().get();
  if (!answer) {
    // A function that returns a value cannot use the ASSERT macros. The failure is recorded and an
    // empty T returned, so the caller's own checks then fail too.
    ADD_FAILURE() << answer.error().display_text();
    return T{};
  }
  return std::move(*answer);
}

// Takes the state first and lets owner and message default to none, whereas the aggregate itself
// begins with the owner and the message.
StationStatus status_of(S state, std::optional<std::string> owner = std::nullopt,
                        std::optional<std::string> message = std::nullopt) {
  return StationStatus{std::move(owner), std::move(message), state};
}

// Runs a production supervisor against the local service for a newly signed-up member, with a home
// folder of its own. The configuration, the service's records and the published statuses are the
// three things the tests compare with each other.
class StationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown still runs after a skip, which is why it checks what was set up before undoing it.
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
    local_service();
    // Remembers just the variables that were set. TearDown unsets both and puts these back, so one
    // that was absent before is absent again.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved_env_.emplace_back(name, value);
    std::string pattern = (fs::temp_directory_path() / "tarno-station-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    // The folders that chamber() uses as workspace roots; they exist before a Chamber naming them
    // is reviewed.
    for (const char* folder : {"Projects", "Notes", "Drafts"})
      fs::create_directories(home_ / folder);

    // One object serves both sides: the runtime gets its approvals and the supervisor the reviews
    // themselves.
    auto reviews = station::refusing_owner_reviews();
    auto hooks = station::SupervisorHooks::production();
    // Records each published status in order. The watch channel gives the current value, which is
    // not enough to check a whole sequence.
    hooks.published = [this](const StationStatus& status) { log_.record(status); };
    supervisor_.emplace(std::make_shared<station::ProductionStationRuntime>(reviews->approvals()),
                        reviews, false, std::move(hooks));
    // Set up before any activation, so that counting decisions from 0 covers the first tunnel too.
    desk_.emplace(local_service());
    ASSERT_NO_FATAL_FAILURE(sign_up());
  }

  void TearDown() override {
    if (supervisor_) {
      // The supervisor stops first, while the desk, the credentials and the home folder it works
      // with are still there.
      EXPECT_TRUE(supervisor_->shutdown_and_join());
    }
    desk_.reset();
    // The credentials are in the native store and not in the home folder, so deleting the folder
    // would leave them behind. The result is ignored: a failed deletion does not fail the test.
    for (const auto& id : runner_ids_) (void)station::delete_native_token(id);
    // An empty path means that SetUp ended before it changed the environment, so there is nothing
    // to restore.
    if (home_.empty()) return;
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // A new member of the local service, signed in; their own organisation.
  void sign_up() {
    static int count = 0;
    std::promise<api::CallResult<std::string>> promise;
    api::console_signup("station-e2e-" + std::to_string(++count) + "@example.com", "pw",
                        [&](api::CallResult<std::string> r) { promise.set_value(std::move(r)); });
    auto token = promise.get_future().get();
    ASSERT_TRUE(token) << token.error().display_text();
    // Signs in on the same session object, so a second sign_up replaces the member for every later
    // read and activation.
    ASSERT_TRUE(session_.sign_in(*token));
    account_ = fetched<api::AccountView>([&](auto done) { session_.account(std::move(done)); });
  }

  ReviewedChamber chamber(std::string name,
                          std::vector<std::string> capabilities = {"filesystem.read"}) {
    ReviewedChamber reviewed;
    // A new id at each call: two Chambers made with the same name are still different ones. To
    // keep its identity over several activations, a test has to reuse the returned value.
    reviewed.id = core::ChamberId::new_v4();
    // Has to come before the name is moved from in the next line. chamber("Notes") gets the root
    // home_/Notes.
    reviewed.workspace_roots = {home_ / name};
    reviewed.name = std::move(name);
    reviewed.capabilities = std::move(capabilities);
    return reviewed;
  }

  // Activates as "Studio" and waits for the result, which is returned unchanged so that a test can
  // expect an error.
  std::expected<StationStatus, chat_runner::RunnerError> activate(
      std::vector<ReviewedChamber> chambers,
      LocalSharingMode sharing = LocalSharingMode::Organisation) {
    auto result = run(supervisor_->activate(*calls_, "Studio", std::move(chambers), {},
                                            station::LocalAvailability{}, sharing));
    // Looked up after failures as well, since an activation may have registered a Station before
    // it failed and its credential needs deleting in TearDown. A second activation of the same
    // Station finds its id already listed.
    if (auto id = stored().runner_id;
        id && std::ranges::find(runner_ids_, *id) == runner_ids_.end())
      runner_ids_.push_back(*id);
    return result;
  }

  // Reads the file anew at each call. A copy kept by a test does not follow later activations, and
  // value() throws if the configuration cannot be loaded.
  station::LocalConfig stored() { return station::load_config(*station::config_dir()).value(); }

  // Built from the member who signed up last, so a status left from an earlier member does not
  // match.
  StationStatus on() {
    return status_of(S::On, account_.user_id, std::string(station::kStationOnMessage));
  }

  api::StationView station_record(const std::string& id) {
    return fetched<api::StationView>(
        [&](auto done) { session_.chat_get_station(id, std::move(done)); });
  }
  std::vector<api::ChamberView> chamber_records(const std::string& id) {
    return fetched<std::vector<api::ChamberView>>(
        [&](auto done) { session_.chat_list_chambers(id, std::move(done)); });
  }
  // Flattens a grant to "type:id:permission" so that whole lists can be compared and printed. The
  // order is the one the service gave.
  static std::vector<std::string> principals(const std::vector<api::EnvironmentGrantView>& grants) {
    std::vector<std::string> out;
    for (const auto& g : grants)
      out.push_back(g.principal_type + ":" + g.principal_id + ":" + g.permission);
    return out;
  }
  std::vector<std::string> station_grants(const std::string& id) {
    return principals(fetched<std::vector<api::EnvironmentGrantView>>(
        [&](auto done) { session_.chat_station_grants(id, std::move(done)); }));
  }
  std::vector<std::string> chamber_grants(const std::string& id) {
    return principals(fetched<std::vector<api::EnvironmentGrantView>>(
        [&](auto done) { session_.chat_chamber_grants(id, std::move(done)); }));
  }
  // For an organisation with the id o1 this is the single entry "organisation:o1:use". Comparing
  // the whole list also catches a grant too many.
  std::vector<std::string> organisation_grant() {
    return {"organisation:" + account_.org_id + ":use"};
  }

  // The service holds what the stored configuration says, shared with the organisation.
  void expect_projected(const station::LocalConfig& config) {
    // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. Here it guards the dereference that follows.
    ASSERT_TRUE(config.runner_id);
    const auto& id = *config.runner_id;
    const auto record = station_record(id);
    EXPECT_EQ(record.name, "Studio");
    EXPECT_TRUE(record.owner_enabled);
    EXPECT_EQ(record.sharing_mode, "organisation");
    EXPECT_EQ(record.availability_mode, "app_open");
    EXPECT_EQ(record.data_mode, "standard");
    EXPECT_EQ(record.capabilities, config.capabilities);
    EXPECT_EQ(station_grants(id), organisation_grant());
    const auto chambers = chamber_records(id);
    // Checked before the loop, which uses one index for both lists. Chambers are compared by
    // position, so the service has to return them in the order of the configuration.
    ASSERT_EQ(chambers.size(), config.chambers.size());
    for (std::size_t i = 0; i < chambers.size(); ++i) {
      const auto& local = config.chambers[i];
      EXPECT_EQ(chambers[i].id, local.id.to_string());
      EXPECT_EQ(chambers[i].name, local.name);
      EXPECT_EQ(chambers[i].state, local.paused ? "paused" : "active");
      EXPECT_EQ(chambers[i].capabilities, local.capabilities);
      EXPECT_EQ(chambers[i].data_mode, "standard");
      EXPECT_EQ(chamber_grants(chambers[i].id), organisation_grant()) << local.name;
    }
    // Taken from the service's own state and not through the client: the revision shows that the
    // service holds the availability this computer stored last, rather than an earlier one.
    const auto state = local_service().state();
    const auto availability = std::ranges::find(state.stations.availability, id,
                                                &api::StationAvailabilityView::station_id);
    ASSERT_NE(availability, state.stations.availability.end());
    EXPECT_EQ(availability->revision, config.availability_revision);
  }

  // The running Station's tunnel: every open tunnel is cut, and the Station that runs now
  // connects again and is admitted.
  void expect_tunnel_admitted(const std::string& id) {
    // Taken before the cut. Earlier admissions then do not count, and a Station that reconnects at
    // once is not missed, as it could be if the count were taken after drop_all.
    const auto from = desk_->count();
    desk_->drop_all();
    const auto admitted = desk_->wait_for(
        from, [&](const TunnelDesk::Decision& d) { return d.admitted && d.station_id == id; });
    ASSERT_TRUE(admitted) << "the running Station's tunnel was not admitted again";
    // Read after the admission, because these fields describe a Station that has connected with
    // its credential.
    const auto record = station_record(id);
    EXPECT_EQ(record.credential_state, "active");
    EXPECT_TRUE(record.has_public_key);
    EXPECT_TRUE(record.last_seen_at);
  }

  std::vector<std::pair<std::string, std::string>> saved_env_;
  fs::path home_;
  // Declared before the supervisor and so destroyed after it: the published hook writes here for
  // as long as the supervisor exists.
  StatusLog log_;
  std::optional<station::StationSupervisor> supervisor_;
  std::optional<TunnelDesk> desk_;
  api::Session session_;
  // Made once, before anyone has signed in, and not rebuilt by sign_up. It therefore has to follow
  // whichever member session_ holds at the time of a call. It must stay below session_, as members
  // are initialised in the order of declaration.
  std::shared_ptr<station::StationServiceCalls> calls_ = session_service_calls(session_);
  api::AccountView account_;
  // The Stations registered during the test, whose credentials TearDown deletes. The test over the
  // failing steps collects several.
  std::vector<std::string> runner_ids_;
};

TEST_F(StationEndToEnd, ActivationProjectsTheStationAndTheServiceAdmitsItsTunnel) {
  const auto projects = chamber("Projects");
  const auto notes = chamber("Notes", {"filesystem.read", "filesystem.write"});
  const auto result = activate({projects, notes});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, on());

  const auto config = stored();
  EXPECT_TRUE(config.enabled);
  EXPECT_EQ(config.owner_user_id, account_.user_id);
  // The configuration keeps the service's address in its WebSocket form.
  EXPECT_EQ(config.control_origin, "ws://127.0.0.1:" + std::to_string(local_service().port()));
  ASSERT_NO_FATAL_FAILURE(expect_projected(config));
  const auto& id = *config.runner_id;

  // The first tunnel of a new registration proves the pairing this desktop confirmed; the
  // service then holds the Station's credential as active and the pairing as used.
  const auto paired = desk_->wait_for(
      0, [&](const TunnelDesk::Decision& d) { return d.kind == "pairing" && d.admitted; });
  // The wait counts from 0 and so also finds a decision made before it began, which is needed
  // because the activation has already returned.
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->station_id, id);
  EXPECT_EQ(paired->outcome, "paired");
  ASSERT_NO_FATAL_FAILURE(expect_tunnel_admitted(id));
  // Read after the tunnel was admitted, since it is the first tunnel that uses up the pairing.
  const auto state = local_service().state();
  const auto pairing = std::ranges::find_if(state.stations.pairings, [&](const auto& p) {
    return p.view.intended_station.station_id == id;
  });
  ASSERT_NE(pairing, state.stations.pairings.end());
  EXPECT_EQ(pairing->view.status, "consumed");
  // Covers the reconnection as well: no tunnel was refused on the way to the admitted ones.
  for (const auto& d : desk_->decisions()) EXPECT_TRUE(d.admitted) << d.kind << " " << d.outcome;
}

TEST_F(StationEndToEnd, AChangedChamberIsSynchronised) {
  auto projects = chamber("Projects");
  const auto notes = chamber("Notes");
  ASSERT_TRUE(activate({projects, notes}));

  // Changed in the configuration, then the supervisor's resume synchronises it.
  auto config = stored();
  // Edited in the file behind the supervisor's back. The ids stay as they are, so the service has
  // to change its two records and not replace them.
  config.chambers[0].name = "Client projects";
  config.chambers[1].paused = true;
  ASSERT_TRUE(station::save_config(*station::config_dir(), config));
  const auto resumed = run(supervisor_->resume_if_enabled(*calls_));
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(*resumed, on());
  ASSERT_NO_FATAL_FAILURE(expect_projected(stored()));
  // The copy in config still names the right Station, because resuming keeps the registration.
  const auto records = chamber_records(*config.runner_id);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "Client projects");
  EXPECT_EQ(records[1].state, "paused");

  // Reviewed again without Notes and with Drafts: the one is deleted, the other created.
  projects.name = "Client projects";
  // The reviewed list replaces the stored one. projects keeps its id and its root but has to carry
  // the new name, or this activation would turn it back to "Projects".
  const auto reactivated = activate({projects, chamber("Drafts")});
  ASSERT_TRUE(reactivated) << reactivated.error().message;
  ASSERT_NO_FATAL_FAILURE(expect_projected(stored()));
  // Two as before, though not the same two: expect_projected has just compared the ids with the
  // stored ones.
  EXPECT_EQ(chamber_records(*config.runner_id).size(), 2u);
  ASSERT_NO_FATAL_FAILURE(expect_tunnel_admitted(*config.runner_id));
}

TEST_F(StationEndToEnd,
       AServiceErrorDuringActivationLeavesItDisabledAndTheNextActivationCompletes) {
  // The word "unavailable" is searched for later in the activation's error, to show that the
  // service's own message is passed on.
  const test_service::Answer failure{.status = 503,
                                     .body = R"({"message":"unavailable","code":503})"};
  test_service::Answer own;
  // Placed ahead of a failure, this lets one call through. With {own, failure} on the creation of
  // Chambers, the first of the two is created and the second fails.
  own.own = true;
  // One step of activation and what is left when it fails. The two defaulted fields stay out of
  // cases that fail before a Station is registered.
  struct Case {
    const char* path;
    std::vector<test_service::Answer> answers;  // the failure, behind any of the service's own
    std::string error;  // how the activation's error begins; empty: it succeeds all the same
    const char* sharing_left = nullptr;  // the Station record's sharing after the failure
    std::size_t reactivated_with = 0;    // Chambers of a second activation of a registered Station
  };
  // A path can stand for two steps. The first call to stations/update sends the policy, so
  // {failure} breaks that one, while {own, failure} lets it pass and breaks the second, which
  // publishes the sharing. Until then the record says "only_me"; the lifecycle call comes later,
  // so its failure leaves "organisation".
  const std::vector<Case> cases{
      {"/api/chat/features/list", {failure}, "load Station rollout flags: "},
      {"/api/admin/account/get", {failure}, "account lookup failed: "},
      {"/api/chat/stations/pairings/create", {failure}, "create Station pairing failed: "},
      {"/api/chat/stations/pairings/confirm", {failure}, "confirm Station pairing failed: "},
      {"/api/realtime/ws-url", {failure}, "realtime_ws_url failed: "},
      {"/api/chat/stations/get", {failure}, ""},  // read again until the Station is known
      {"/api/chat/stations/update", {failure}, "synchronize Station policy failed: ", "only_me"},
      {"/api/chat/stations/availability/put",
       {failure},
       "synchronize Station availability failed: ",
       "only_me"},
      {"/api/chat/chambers/list", {failure}, "list synchronized Chambers failed: ", "only_me"},
      {"/api/chat/chambers/create",
       {own, failure},
       "create synchronized Chamber failed: ",
       "only_me"},
      {"/api/chat/stations/grants/list",
       {failure},
       "list Station sharing grants failed: ",
       "only_me"},
      {"/api/chat/stations/grants/put",
       {failure},
       "apply Station sharing grant failed: ",
       "only_me"},
      {"/api/chat/chambers/grants/list",
       {own, failure},
       "list Chamber sharing grants failed: ",
       "only_me"},
      {"/api/chat/chambers/grants/put",
       {failure},
       "apply Chamber sharing grant failed: ",
       "only_me"},
      {"/api/chat/stations/update",
       {own, failure},
       "publish Station sharing mode failed: ",
       "only_me"},
      {"/api/chat/stations/lifecycle",
       {failure},
       "make synchronized Station available failed: ",
       "organisation"},
      {"/api/chat/runners/list", {failure}, "", nullptr, 2},  // the rename check is skipped
      {"/api/chat/chambers/update",
       {own, failure},
       "activate synchronized Chamber failed: ",
       nullptr,
       2},
      {"/api/chat/chambers/delete", {failure}, "revoke removed Chamber failed: ", nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case starts as a new member on a computer with no Station yet.
    ASSERT_NO_FATAL_FAILURE(sign_up());
    // Without this the new member's activation would find the registration of the member before.
    // The supervisor is not replaced: from the second case on, it starts with the previous case's
    // Station still on.
    fs::remove(*station::config_dir() / "config.json");
    auto chambers = std::vector<ReviewedChamber>{chamber("Projects"), chamber("Notes")};
    if (c.reactivated_with > 0) {
      ASSERT_TRUE(activate(chambers));
      // With 2 the same Chambers are activated again, which updates them. With 1 Notes drops out,
      // and that is what leads to the delete call.
      chambers.resize(c.reactivated_with);
    }
    // Scripted after the preparing activation, so that the one under test meets the failure. The
    // scripts are not cleared afterwards: the second attempt can succeed because the first has
    // used them up.
    for (const auto& answer : c.answers) local_service().script(c.path, answer);

    // Passes a copy, so the completing activation below sends the same ids. A Chamber created
    // before the failure is then matched instead of created twice.
    const auto failed = activate(chambers);
    if (c.error.empty()) {
      ASSERT_TRUE(failed) << failed.error().message;
    } else {
      ASSERT_FALSE(failed);
      EXPECT_TRUE(failed.error().message.starts_with(c.error)) << failed.error().message;
      EXPECT_NE(failed.error().message.find("unavailable"), std::string::npos);
      EXPECT_FALSE(stored().enabled);
      // The settings view reports it; nothing runs any more.
      supervisor_->report_error(failed.error());
      // A reported activation error has no owner, unlike the NeedsAttention of a runtime that
      // ended by itself.
      EXPECT_EQ(supervisor_->status(),
                status_of(S::NeedsAttention, std::nullopt, failed.error().message));
      if (c.sharing_left) {
        const auto record = station_record(*stored().runner_id);
        EXPECT_EQ(record.sharing_mode, c.sharing_left);
        // Stays false even where the sharing is already published, as the Station is made
        // available after that.
        EXPECT_FALSE(record.owner_enabled);
      }
      const auto completed = activate(chambers);
      ASSERT_TRUE(completed) << completed.error().message;
    }
    // Both branches end here: with a failure that was tolerated, or with the activation that
    // completed a failed one.
    EXPECT_EQ(supervisor_->status(), on());
    EXPECT_TRUE(stored().enabled);
    ASSERT_NO_FATAL_FAILURE(expect_projected(stored()));
    // One registration: a failed attempt's Station is the one completed, never left behind.
    const auto runners = fetched<std::vector<api::ChatRunnerView>>(
        [&](auto done) { session_.chat_list_runners(std::move(done)); });
    ASSERT_EQ(runners.size(), 1u);
    EXPECT_EQ(runners[0].id, stored().runner_id);
  }
}

TEST_F(StationEndToEnd, TheWatchChannelFollowsStartErrorAndStop) {
  // Subscribed before the activation. The channel is read after each stage for its latest value,
  // while the log holds the full sequence.
  auto watch = supervisor_->subscribe();
  ASSERT_TRUE(activate({chamber("Projects")}));
  const auto& owner = account_.user_id;
  const std::string on_message(station::kStationOnMessage);
  // A new Station goes through Starting and On twice within one activation, with Stopping and Off
  // in between. Off carries neither owner nor message.
  std::vector<StationStatus> expected{
      status_of(S::Starting, owner), status_of(S::On, owner, on_message),
      status_of(S::Stopping, owner), status_of(S::Off),
      status_of(S::Starting, owner), status_of(S::On, owner, on_message)};
  // Statuses may be recorded while the test runs on, so it waits for the number it expects. The
  // list grows over the test and is compared from the start each time, which also shows an
  // unexpected status in between.
  EXPECT_EQ(log_.wait_for(6), expected);
  EXPECT_EQ(watch.borrow_and_update(), on());
  ASSERT_NO_FATAL_FAILURE(expect_tunnel_admitted(*stored().runner_id));

  // The service stops admitting the Station: its runtime ends by itself.
  desk_->refuse(true);
  // The refusal is set before the cut. In the other order the Station could reconnect and be
  // admitted before the desk began to refuse.
  desk_->drop_all();
  expected.push_back(status_of(S::NeedsAttention, owner, std::string(kFatalTunnel)));
  EXPECT_EQ(log_.wait_for(7), expected);
  EXPECT_EQ(watch.borrow_and_update(), expected.back());

  // Shutdown: Stopping when the token is cancelled, again when the slot is emptied, then Off.
  ASSERT_TRUE(supervisor_->shutdown_and_join());
  // Three more after the seven so far make the ten awaited below. The owner is still named while
  // stopping, although the runtime had already ended.
  expected.insert(expected.end(), {status_of(S::Stopping, owner), status_of(S::Stopping, owner),
                                   status_of(S::Off)});
  EXPECT_EQ(log_.wait_for(10), expected);
  EXPECT_EQ(watch.borrow_and_update(), status_of(S::Off));
  // TearDown calls shutdown_and_join on this supervisor once more and expects it to succeed.
  supervisor_->clear_shutting_down();
}

}  // namespace station_end_to_end_test
}  // namespace tarno::desktop
