// Activation: the checks of the reviewed setup (before any lock is taken or anything stored),
// the stored configuration, and what a failed preparation or synchronisation leaves behind.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "memory_secrets.hpp"
#include "station/credentials/native_token_store.hpp"
#include "supervisor_fixture.hpp"

namespace tarno::station::testing {
namespace {

using S = StationState;
using Scheduled = LocalAvailability::Scheduled;

// The arguments of one activation, copyable so that a test can restore a base request. The spaces
// around the name let a successful activation show that it is stored trimmed, as "Studio".
struct Request {
  std::string name = "  Studio  ";
  std::vector<ReviewedChamber> chambers;
  std::vector<std::string> shared_user_ids;
  LocalAvailability availability;
  LocalSharingMode sharing_mode = LocalSharingMode::OnlyMe;
};

std::vector<RolloutFlag> all_flags() {
  std::vector<RolloutFlag> flags;
  for (const char* key : {"browser_control", "computer_control", "local_data_capsule",
                          "station_availability_schedules", "local_model_provider"})
    flags.push_back({key, true});
  return flags;
}

// The flag is absent from the result, not set to false, so these cases show that a flag the
// service does not mention counts as disabled.
std::vector<RolloutFlag> all_flags_but(std::string_view key) {
  auto flags = all_flags();
  std::erase_if(flags, [&](const RolloutFlag& flag) { return flag.key == key; });
  return flags;
}

LocalAvailability scheduled(std::string zone, std::vector<core::WeeklyWindow> windows) {
  return LocalAvailability{Scheduled{std::move(zone), std::move(windows)}};
}

// Starts at minute 540, which is 09:00, and lasts 240 minutes, until 13:00.
const core::WeeklyWindow kMondayMorning{
    .start_day = core::AvailabilityWeekday::Monday, .start_minute = 540, .duration_minutes = 240};

chat_runner::providers::LocalCapabilityStatus ready() {
  return {"ready", true, 0};
}
// The text given here comes back at the end of the activation error: "no browser" becomes "browser
// automation is not locally healthy: no browser".
chat_runner::providers::LocalCapabilityStatus not_ready(std::string why) {
  return {std::move(why), false, 1};
}

// Gives each test a request that activates as it stands, so a test changes only the part it is
// about.
class ActivationTest : public SupervisorFixture {
 protected:
  void SetUp() override {
    // The folders must exist, because activation opens every reviewed Chamber's folder and refuses
    // one that is gone.
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "notes");
    request_.chambers = {chamber("Work", "work")};
    // The order is browser, screen observation, input control; tests that make one of them fail
    // rely on the position.
    health_ = {ready(), ready(), ready()};
  }
  // Every call makes a new id, so two Chambers of one request never share one. `folder` is
  // relative to the test's own directory and has to be created in SetUp.
  ReviewedChamber chamber(std::string name, std::string folder,
                          std::vector<std::string> capabilities = {"filesystem.read"}) {
    ReviewedChamber reviewed;
    reviewed.id = core::ChamberId::new_v4();
    reviewed.name = std::move(name);
    reviewed.workspace_roots = {dir_ / folder};
    reviewed.capabilities = std::move(capabilities);
    return reviewed;
  }
  // Runs the coroutine to its end. `request_` is not moved from, so a test can alter one field and
  // activate again.
  std::expected<StationStatus, RunnerError> activate() {
    return run_async(supervisor_.activate(service_, request_.name, request_.chambers,
                                          request_.shared_user_ids, request_.availability,
                                          request_.sharing_mode));
  }
  // Reads the file again each time, and `value()` throws when it cannot be loaded, so a test never
  // compares against a default configuration by mistake.
  LocalConfig stored() { return load_config(dir_.path()).value(); }

  Request request_;
};

// Each case spoils one thing in a valid request and expects exactly one refusal. All the probes
// are scripted to fail throughout, so the cases with a missing flag also show that flags are
// checked before local health.
TEST_F(ActivationTest, TheReviewedSetupIsCheckedBeforeAnythingIsLockedOrStored) {
  const auto base = request_;
  // Named because it serves twice: with its flag missing, and with all flags but a failing probe.
  // The same goes for `observe`.
  const auto browser = [&](Request& r) {
    r.chambers[0].capabilities.push_back("browser.automate");
    r.chambers[0].browser_origins = {"https://docs.example"};
  };
  const auto observe = [&](Request& r) {
    r.chambers[0].capabilities.push_back("computer.observe");
    r.chambers[0].application_scope = {"org.example.editor"};
  };
  // Control without observation: the refusal must come from the third health entry, input
  // permission, and not from the screen entry that `observe` reports.
  const auto control = [&](Request& r) {
    r.chambers[0].capabilities.push_back("computer.control");
    r.chambers[0].application_scope = {"org.example.editor"};
  };
  // Used with each of two flags missing in turn, because the local model needs both
  // `local_data_capsule` and `local_model_provider`, and once more for its own health check.
  const auto local_model = [&](Request& r) {
    r.chambers[0].capabilities.push_back("model.local");
    r.chambers[0].local_model =
        LocalModelConfig{"http://127.0.0.1:11434", "llama3", std::string(64, 'a'), 8192, 1024};
  };
  struct Case {
    std::function<void(Request&)> change;
    std::vector<RolloutFlag> flags;
    std::string error;  // a prefix when it ends with ": "
  };
  // Two boundaries are easy to miss. A name of 81 characters is one over the limit, and " work "
  // clashes with "Work", so Chamber names are compared trimmed and without regard to case.
  const std::vector<Case> cases = {
      {[](Request& r) { r.name = " \t "; }, all_flags(), "name this Station before activating it"},
      {[](Request& r) { r.name = std::string(81, 'x'); }, all_flags(), "Station name is too long"},
      {[&](Request& r) { r.chambers[0].workspace_roots = {dir_ / "gone"}; }, all_flags(),
       "open reviewed Chamber folder " + (dir_ / "gone").string() + ": "},
      {[](Request& r) { r.chambers.clear(); }, all_flags(), "configure at least one Chamber"},
      {[&](Request& r) { r.chambers.push_back(chamber(" work ", "notes")); }, all_flags(),
       "Chamber names must be unique"},
      {[&](Request& r) { r.chambers[0].capabilities = {"process.exec_sandboxed"}; }, all_flags(),
       "sandboxed shell is unavailable: no engine"},
      {browser, all_flags_but("browser_control"),
       "browser automation is not enabled for this account"},
      {observe, all_flags_but("computer_control"),
       "computer control is not enabled for this account"},
      {local_model, all_flags_but("local_data_capsule"),
       "the governed local model rollout is not enabled for this account"},
      {local_model, all_flags_but("local_model_provider"),
       "the governed local model rollout is not enabled for this account"},
      {[](Request& r) { r.chambers[0].data_egress = core::DataEgressMode::LocalFirst; },
       all_flags_but("local_data_capsule"),
       "one or more Chamber data modes are unavailable; Protected and Local-first require the "
       "local "
       "data capsule and native owner release protocol"},
      {[](Request& r) {
         r.chambers[0].capabilities.push_back("process.exec_host");
         r.sharing_mode = LocalSharingMode::Organisation;
       },
       all_flags(),
       "shared Stations cannot expose the unconfined host shell; remove Host shell or keep this "
       "Station "
       "private"},
      {[](Request& r) {
         r.chambers[0].capabilities.push_back("process.exec_host");
         r.sharing_mode = LocalSharingMode::SelectedPeople;
         // A member is selected so that an empty selection cannot be the reason for the refusal.
         r.shared_user_ids = {"member-2"};
       },
       all_flags(),
       "shared Stations cannot expose the unconfined host shell; remove Host shell or keep this "
       "Station private"},
      {[](Request& r) { r.availability = scheduled("Europe/Amsterdam", {kMondayMorning}); },
       all_flags_but("station_availability_schedules"),
       "Station availability schedules are not enabled for this account"},
      {[](Request& r) { r.availability.value = LocalAvailability::StartAtLogin{}; }, all_flags(),
       "start-at-login and managed service availability require the signed platform service "
       "installer"},
      {[](Request& r) { r.availability.value = LocalAvailability::ManagedService{}; }, all_flags(),
       "start-at-login and managed service availability require the signed platform service "
       "installer"},
      {[](Request& r) { r.availability = scheduled("  ", {kMondayMorning}); }, all_flags(),
       "choose an IANA timezone"},
      {[](Request& r) { r.availability = scheduled("Europe/Amsterdam", {}); }, all_flags(),
       "choose at least one weekly availability window"},
      {browser, all_flags(), "browser automation is not locally healthy: no browser"},
      {observe, all_flags(), "screen observation is not locally healthy: no screen permission"},
      {control, all_flags(), "computer input control is not locally healthy: no input permission"},
      {local_model, all_flags(), "the governed local model is not locally healthy: digest differs"},
  };
  // These stay set for all cases. A case that does not ask for a capability gets past its failing
  // probe, which is how the earlier refusals can still be told apart.
  sandbox_error_ = RunnerError{"sandboxed shell is unavailable: no engine"};
  health_ = {not_ready("no browser"), not_ready("no screen permission"),
             not_ready("no input permission")};
  model_health_ = not_ready("digest differs");
  for (const auto& c : cases) {
    // Starts again from the valid request; without this the changes would pile up and an earlier
    // fault would hide the one being tested.
    request_ = base;
    c.change(request_);
    service_.flags = c.flags;
    service_.calls.clear();
    const auto result = activate();
    // Has to end the test on an unexpected success, since `error()` may not be read from a result
    // that holds a value.
    ASSERT_FALSE(result) << c.error;
    // The folder error ends in the system's own text, which differs between platforms, so only the
    // part before it is compared.
    if (c.error.ends_with(": "))
      EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    else
      EXPECT_EQ(result.error().message, c.error);
    // Also holds when no call was made at all, as a refusal may come before the flags are read.
    // Any other call, such as the account lookup, fails the case.
    EXPECT_TRUE(std::ranges::all_of(service_.calls, [](const std::string& call) {
      return call == "flags";
    })) << c.error;
  }
  EXPECT_EQ(reviews_->cancelled.load(), 0);  // no stop ran, so the lock was never reached
  EXPECT_TRUE(log_.all().empty());
  EXPECT_TRUE(lifecycle_free());
  EXPECT_TRUE(prepared_.empty());
  // Checked once after the loop: one case that had stored anything would have left the file
  // behind.
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));
}

// Shows the limits of the checks: a name at the maximum length passes, and failing probes do not
// matter for capabilities that no running Chamber wants.
TEST_F(ActivationTest, NamesAreCountedInCharactersAndProbesOnlyWhatIsWanted) {
  service_.flags = all_flags();
  request_.name = "";
  // Each "é" takes two bytes in UTF-8, so the name is 80 characters but 160 bytes; a limit counted
  // in bytes would refuse it.
  for (int i = 0; i < 80; ++i) request_.name += "é";
  // Only window observation: the browser's state is not looked at.
  request_.chambers[0].capabilities.push_back("computer.observe");
  request_.chambers[0].application_scope = {"org.example.editor"};
  // Only the middle entry is healthy. Activation must pass all the same, because window
  // observation is the one probed capability requested.
  health_ = {not_ready("no browser"), ready(), not_ready("no input permission")};
  // A paused Chamber with the sandboxed shell is not probed.
  auto paused = chamber("Archive", "notes", {"process.exec_sandboxed"});
  paused.paused = true;
  request_.chambers.push_back(paused);
  sandbox_error_ = RunnerError{"sandboxed shell is unavailable: no engine"};
  const auto on = activate();
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_TRUE(sandbox_probes_.empty());
  // Exactly one probe ran, with an empty list of origins.
  EXPECT_EQ(health_probes_, std::vector<std::vector<std::string>>{{}});
  EXPECT_EQ(stored().station_name, request_.name);
}

// Follows one full activation: the reviewed lists are put in order and stored, the runtime starts,
// the service is synchronised, and the runtime starts a second time.
TEST_F(ActivationTest, StoresTheReviewedSetupAndStartsTwice) {
  LocalConfig before;
  // These values make the outcome visible: the configuration revision goes from 4 to 5, the
  // availability revision stays at 3, and the old top-level folder disappears.
  before.config_revision = 4;
  before.availability_revision = 3;
  before.workspace_roots = {"/old"};
  before.owner_user_id = "owner-1";
  ASSERT_TRUE(save_config(dir_.path(), before));
  service_.flags = all_flags();
  service_.members = {{"m1", true}, {"m2", true}, {"owner-1", true}};
  // Unsorted and with "filesystem.write" twice, so the stored list shows both sorting and the
  // removal of repeats: four entries become three.
  auto browsing =
      chamber(" Research ", "notes",
              {"filesystem.write", "browser.automate", "filesystem.read", "filesystem.write"});
  browsing.browser_origins = {"https://b.example", "https://a.example", "https://b.example"};
  request_.chambers[0].browser_origins = {"https://unused.example"};  // no browser here: dropped
  request_.chambers.push_back(browsing);
  request_.sharing_mode = LocalSharingMode::SelectedPeople;
  // Stored as m1, m2: sorted, with the second m2 dropped.
  request_.shared_user_ids = {"m2", "m1", "m2"};

  const auto on = activate();
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ(*on, status_of(S::On, "owner-1", std::string(kStationOnMessage)));
  // Waits for six statuses, because they cover both starts and the stop between them.
  EXPECT_EQ(log_.wait_for(6), started_synchronised_and_restarted("owner-1"));
  // Every unpaused Chamber's origins, in order, repeats kept.
  EXPECT_EQ(health_probes_,
            (std::vector<std::vector<std::string>>{{"https://unused.example", "https://b.example",
                                                    "https://a.example", "https://b.example"}}));

  const auto config = stored();
  EXPECT_EQ(config.version, 8u);
  EXPECT_TRUE(config.enabled);
  EXPECT_TRUE(config.activation_reviewed);
  EXPECT_EQ(config.station_name, "Studio");
  EXPECT_EQ(config.owner_user_id, "owner-1");
  EXPECT_TRUE(config.workspace_roots.empty());
  // Guards the indexing below; with fewer Chambers those lines would read past the end.
  ASSERT_EQ(config.chambers.size(), 2u);
  EXPECT_EQ(config.chambers[0].id, request_.chambers[0].id);
  // Compared in canonical form, because the stored root is the resolved path and the temporary
  // directory may be reached through a symbolic link.
  EXPECT_EQ(config.chambers[0].workspace_roots,
            std::vector<std::string>{fs::canonical(dir_ / "work").string()});
  // The health probe was still given this Chamber's origin, so the probe works from the request
  // and the origins are dropped only in what is stored.
  EXPECT_TRUE(config.chambers[0].browser_origins.empty());
  EXPECT_EQ(config.chambers[1].name, "Research");
  EXPECT_EQ(config.chambers[1].capabilities,
            (std::vector<std::string>{"browser.automate", "filesystem.read", "filesystem.write"}));
  EXPECT_EQ(config.chambers[1].browser_origins,
            (std::vector<std::string>{"https://a.example", "https://b.example"}));
  // One step for the activation, although the runtime was started twice.
  EXPECT_EQ(config.config_revision, 5u);
  // Matches the capabilities of both Chambers taken together, each listed once.
  EXPECT_EQ(config.capabilities,
            (std::vector<std::string>{"browser.automate", "filesystem.read", "filesystem.write"}));
  EXPECT_EQ(config.sharing_mode, LocalSharingMode::SelectedPeople);
  EXPECT_EQ(config.shared_user_ids, (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(config.availability_revision, 3u);  // the availability did not change
  // One preparation per start, and the first already receives the configuration as it was stored.
  ASSERT_EQ(prepared_.size(), 2u);
  EXPECT_EQ(prepared_[0], config);
  // A single synchronisation serves both starts.
  EXPECT_EQ(synchronized_, std::vector<LocalConfig>{config});

  // A changed availability raises its revision; sharing with the organisation keeps no list.
  request_.availability = scheduled("Europe/Amsterdam", {kMondayMorning});
  request_.sharing_mode = LocalSharingMode::Organisation;
  ASSERT_TRUE(activate());
  // Raised from 3 to 4 by the new schedule, while the configuration revision moves from 5 to 6 as
  // it does with every activation.
  EXPECT_EQ(stored().availability_revision, 4u);
  EXPECT_EQ(stored().config_revision, 6u);
  EXPECT_TRUE(stored().shared_user_ids.empty());
}

// A file of schema 7 with availability revision 9 ends at 1, neither kept at 9 nor raised to 10,
// and is written back as schema 8.
TEST_F(ActivationTest, AnOlderSchemaStartsTheAvailabilityRevisionAgain) {
  LocalConfig before;
  before.version = 7;
  before.availability_revision = 9;
  ASSERT_TRUE(save_config(dir_.path(), before));
  ASSERT_TRUE(activate());
  EXPECT_EQ(stored().availability_revision, 1u);
  EXPECT_EQ(stored().version, 8u);
}

TEST_F(ActivationTest, SelectedMembersMustStillBeEligible) {
  // Covers the ways to be ineligible: m2 is not activated, owner-1 is the activating account
  // itself, and m9, used below, is not listed.
  service_.members = {{"m1", true}, {"m2", false}, {"owner-1", true}};
  request_.sharing_mode = LocalSharingMode::SelectedPeople;
  const auto check = [&](std::vector<std::string> ids, std::string error) {
    request_.shared_user_ids = std::move(ids);
    EXPECT_EQ(activate().error().message, error);
  };
  check({}, "select at least one active organisation member");
  // One ineligible person refuses the whole selection, though m1 alone would be accepted.
  check({"m1", "m2"}, "one or more selected Station members are no longer eligible");
  check({"owner-1"}, "one or more selected Station members are no longer eligible");
  check({"m9"}, "one or more selected Station members are no longer eligible");
  service_.members_error = ServiceCallError{true, "forbidden"};
  check({"m1"}, "verify selected Station members: forbidden");
  // The member error is still set, yet the account error is reported, so the account is looked up
  // before the members are checked.
  service_.account_error = ServiceCallError{true, "session expired"};
  check({"m1"}, "account lookup failed: session expired");
  // None of the refusals above stored anything, and each gave the lifecycle lock back.
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));
  EXPECT_TRUE(lifecycle_free());
}

// The runtime is already on when synchronisation fails, so activation has to stop it again and
// store the Station as disabled.
TEST_F(ActivationTest, AFailedSynchronisationLeavesTheStationDisabledAndStopped) {
  sync_error_ = RunnerError{"update Station failed: unavailable"};
  EXPECT_EQ(activate().error().message, "update Station failed: unavailable");
  // Waits for the fourth status before looking at the order, so the final Off is certain to be in
  // the log.
  EXPECT_EQ(log_.wait_for(4).back(), status_of(S::Off));
  EXPECT_EQ(log_.states(), (std::vector<S>{S::Starting, S::On, S::Stopping, S::Off}));
  const auto config = stored();
  EXPECT_FALSE(config.enabled);
  EXPECT_TRUE(config.activation_reviewed);  // the setup stays for the next attempt
  EXPECT_EQ(config.chambers.size(), 1u);
  EXPECT_TRUE(lifecycle_free());

  // The next activation completes it.
  sync_error_.reset();
  ASSERT_TRUE(activate());
  EXPECT_TRUE(stored().enabled);
  // Two activations, two steps: storing the Station as disabled after the failure did not raise
  // the revision.
  EXPECT_EQ(stored().config_revision, 2u);
}

// Fails after the setup was stored but before a start: the file exists with the Station disabled,
// and not even Starting is published.
TEST_F(ActivationTest, AFailedPreparationLeavesTheStationDisabled) {
  prepare_error_ = RunnerError{"one or more Chamber folders no longer exist"};
  EXPECT_EQ(activate().error().message, "one or more Chamber folders no longer exist");
  EXPECT_FALSE(stored().enabled);
  EXPECT_TRUE(log_.all().empty());
  EXPECT_TRUE(executor_->runs().empty());
}

// A registration the preparation saved before it failed stays, disabled; saving the copy from
// before the preparation would drop the Station's id while the service keeps the Station.
TEST_F(ActivationTest, AFailedPreparationKeepsTheRegistrationItSaved) {
  const auto station = core::StationId::new_v4().to_string();
  // Puts an id into the configuration that the scripted preparation saves before `prepare_error_`
  // makes it fail.
  prepare_saves_ = [&](LocalConfig& config) { config.runner_id = station; };
  prepare_error_ = RunnerError{"realtime_ws_url failed: unavailable"};
  EXPECT_EQ(activate().error().message, "realtime_ws_url failed: unavailable");
  EXPECT_FALSE(stored().enabled);
  EXPECT_EQ(stored().runner_id, station);
  EXPECT_TRUE(stored().activation_reviewed);
}

// Another account's registration is abandoned before the reviewed setup is stored: its runner
// id and credentials, in the store, in the configuration and in the legacy token file.
TEST_F(ActivationTest, AnotherAccountsRegistrationIsCleared) {
  MemorySecrets secrets;
  const auto previous = core::StationId::new_v4().to_string();
  // A registration has two secrets under its runner id, and both must go; the token file below is
  // a third place to clear.
  secrets.put("runner:" + previous, "runner token of owner-0");
  secrets.put("device-key:" + previous, "device key of owner-0");
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before activation looks for it.
  std::ofstream(dir_ / "runner-token") << "legacy token of owner-0";
  LocalConfig before;
  before.runner_id = previous;
  before.owner_user_id = "owner-0";
  before.install_token = "sp2.plain";
  before.sharing_mode = LocalSharingMode::Organisation;
  ASSERT_TRUE(save_config(dir_.path(), before));

  ASSERT_TRUE(activate());
  ASSERT_FALSE(prepared_.empty());
  // The first preparation must already see no id and no token, or it could go on with the other
  // account's registration.
  EXPECT_EQ(prepared_[0].runner_id, std::nullopt);
  EXPECT_EQ(prepared_[0].install_token, std::nullopt);
  EXPECT_EQ(prepared_[0].owner_user_id, "owner-1");
  EXPECT_EQ(stored().runner_id, std::nullopt);
  EXPECT_EQ(secrets.of(previous), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists(dir_ / "runner-token"));
}

// The stop comes before the account lookup: when that lookup fails, the Station that was running
// is off.
TEST_F(ActivationTest, ActivationStopsARunningStationFirst) {
  ASSERT_TRUE(activate());
  // Drops the statuses of the first activation, so the log holds only what the second one
  // publishes.
  log_.clear();
  service_.account_error = ServiceCallError{false, "offline"};
  EXPECT_EQ(activate().error().message, "account lookup failed: offline");
  // Stopping still carries the owner, while Off carries none.
  EXPECT_EQ(log_.wait_for(2),
            (std::vector<StationStatus>{status_of(S::Stopping, "owner-1"), status_of(S::Off)}));
}

// The Station of the background service, here another account's: like a pause, activation is
// refused before anything is stopped, stored or abandoned.
LocalConfig managed_by_the_background_service() {
  LocalConfig config;
  config.enabled = true;
  config.activation_reviewed = true;
  config.runner_id = core::StationId::new_v4().to_string();
  config.owner_user_id = "owner-0";
  config.availability.value = LocalAvailability::ManagedService{};
  config.control_origin = "wss://gateway.example";
  return config;
}

constexpr const char* kManagedRefusal =
    "remove the managed Station service before activating this Station";

TEST_F(ActivationTest, RefusedWhileTheBackgroundServiceOwnsTheStation) {
  const auto managed = managed_by_the_background_service();
  ASSERT_TRUE(save_config(dir_.path(), managed));
  const auto refused = activate();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kManagedRefusal);
  // Compares the whole configuration, so a raised revision or a cleared owner would show as well
  // as a lost id.
  EXPECT_EQ(stored(), managed);
  EXPECT_TRUE(log_.all().empty());
  EXPECT_EQ(reviews_->cancelled.load(), 0);  // nothing was stopped
  EXPECT_TRUE(prepared_.empty());
  EXPECT_TRUE(lifecycle_free());
}

// With the real preparation: registration through a pairing confirmed from this desktop, and
// another account's registration abandoned. Runs only inside scripts/with-secret-service.
class ActivateWithSecretService : public ActivationTest {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, and it leaves the function at once. TearDown still runs
    // after a skip, with `keys_` empty.
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
    ActivationTest::SetUp();
    // Keeps the real preparation and readiness probes and replaces three hooks: the folder, so
    // that nothing outside the test directory is configured, the synchronisation, and the
    // recording of statuses.
    auto hooks = SupervisorHooks::production();
    hooks.config_folder = [this] { return std::optional<fs::path>(dir_.path()); };
    hooks.synchronize = [this](StationControlPlaneCalls&, LocalConfig config) {
      return synchronize(std::move(config));
    };
    hooks.published = [this](const StationStatus& status) { log_.record(status); };
    // Takes the place of the supervisor the fixture made; `activate()` goes through this member
    // and so uses the real hooks from here on.
    supervisor_ = StationSupervisor(executor_, reviews_, false, std::move(hooks));
  }
  void TearDown() override {
    // The result is ignored because a key may already be gone, as when activation has abandoned
    // that registration.
    for (const auto& key : keys_) (void)delete_native_token(key);
  }
  std::vector<std::string> keys_;
};

TEST_F(ActivateWithSecretService, RegistersThroughAConfirmedPairingAndRunsThePreparedConfig) {
  const auto previous = core::StationId::new_v4().to_string();
  const auto station = core::StationId::new_v4().to_string();
  // Set before any token is stored, so the clean-up also happens when an assertion ends the test
  // early.
  keys_ = {previous, station};
  ASSERT_TRUE(store_native_install_token(previous, "sp2.previous"));
  LocalConfig before;
  before.runner_id = previous;
  before.owner_user_id = "owner-0";  // another account's registration
  ASSERT_TRUE(save_config(dir_.path(), before));
  // The id in this pairing is the one the stored configuration must carry afterwards, in place of
  // `previous`.
  service_.issued = IssuedPairing{"0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59", "CODE",
                                  IntendedStation{station, "Studio", "linux", 2}};

  const auto on = activate();
  ASSERT_TRUE(on) << on.error().message;
  // `value()` shows that the read itself worked; the empty optional inside means that no token is
  // stored under the old id.
  EXPECT_EQ(load_native_install_token(previous).value(), std::nullopt);  // abandoned
  const auto config = stored();
  EXPECT_EQ(config.runner_id, station);
  EXPECT_EQ(config.owner_user_id, "owner-1");
  EXPECT_EQ(config.control_origin, "wss://gateway.example");
  EXPECT_EQ(std::ranges::count(service_.calls, "create pairing"), 1);  // the second start reuses it
  // On is published before the runtime thread enters its run.
  executor_->wait_running();
  // Both starts connect to the same address: the stored control origin followed by the runner
  // path.
  EXPECT_EQ(executor_->runs(),
            (std::vector<std::string>{"wss://gateway.example/chat/runners/connect",
                                      "wss://gateway.example/chat/runners/connect"}));
  ASSERT_EQ(synchronized_.size(), 1u);
  // Synchronisation gets the configuration as preparation left it, with the new id, and not the
  // copy stored before the pairing.
  EXPECT_EQ(synchronized_[0].runner_id, station);
}

// Repeats the refusal with real stored credentials, which shows that the check for the background
// service comes before another account's registration is abandoned.
TEST_F(ActivateWithSecretService, TheBackgroundServicesStationKeepsItsCredentials) {
  const auto managed = managed_by_the_background_service();
  keys_ = {*managed.runner_id};
  ASSERT_TRUE(store_native_install_token(*managed.runner_id, "sp2.managed"));
  ASSERT_TRUE(save_config(dir_.path(), managed));
  EXPECT_EQ(activate().error().message, kManagedRefusal);
  EXPECT_EQ(load_native_install_token(*managed.runner_id).value(), "sp2.managed");
  EXPECT_EQ(stored(), managed);
}

}  // namespace
}  // namespace tarno::station::testing
