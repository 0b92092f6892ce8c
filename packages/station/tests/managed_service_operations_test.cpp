// The supervisor's managed-service operations: the checks that come first and change nothing,
// then install, repair, status and removal through the fake user manager, with the rollback of
// every failed installation.
#include <stdexcept>

#include "managed_operations_fixture.hpp"

namespace tarno::station::testing {
namespace {

using S = StationState;
using ms::ManagedServiceSnapshot;
using platform_service::PlatformServiceState;
using Result = std::expected<ManagedServiceSnapshot, RunnerError>;
using Operation = Result (*)(StationSupervisor&, StationServiceCalls&);

// The four wrappers run a supervisor coroutine to its end and share one signature, so tests can
// keep operations in tables as plain function pointers.
Result installing(StationSupervisor& s, StationServiceCalls& c) {
  return run_async(s.install_managed_service(c));
}
Result repairing(StationSupervisor& s, StationServiceCalls& c) {
  return run_async(s.repair_managed_service(c));
}
Result removing(StationSupervisor& s, StationServiceCalls& c) {
  return run_async(s.remove_managed_service(c));
}
Result reading_status(StationSupervisor& s, StationServiceCalls& c) {
  return run_async(s.managed_service_status(c));
}

// The highest revision an unsigned 64-bit counter can hold; adding one would wrap to zero.
constexpr std::uint64_t kLastRevision = std::numeric_limits<std::uint64_t>::max();

class ManagedServiceOperations : public ManagedOperationsFixture {
 protected:
  // Uses the fixture's own service. Tests that script a different service for each case call the
  // operation directly instead.
  Result run(Operation operation) { return operation(supervisor_, service_); }

  // What a successful installation of app_config_ stores.
  LocalConfig staged() const {
    // With the fixture's revision 5 this gives revision 6. Only these three fields may differ from
    // the configuration that ran in the app.
    auto config = app_config_;
    config.availability.value = LocalAvailability::ManagedService{};
    config.availability_revision = app_config_.availability_revision + 1;
    config.control_origin = "wss://gateway.example";
    return config;
  }
  // Revision 7 when the app configuration has 5: one above the staged 6, which the control plane
  // may already have seen. Everything else, including the missing control origin, is as it was
  // before the installation.
  LocalConfig rollback() const {
    auto config = app_config_;
    config.availability_revision = app_config_.availability_revision + 2;
    return config;
  }
  // Clears records only. The stored configuration, the scripted errors and the executor's count of
  // runs stay, so later assertions on runs still count from the start of the test.
  void forget_calls() {
    log_.clear();
    service_.calls.clear();
    managed_checks_.clear();
    availability_published_.clear();
    availability_ids_.clear();
    synchronized_.clear();
    prepared_.clear();
    prepared_owners_.clear();
  }
};

// The manager's part needs the fake manager, which only root can trust.
class ManagedServiceOnTheManager : public ManagedServiceOperations {
 protected:
  void SetUp() override {
    // The skip returns before the base SetUp runs, so nothing is prepared for a test whose body
    // will not execute.
    if (::geteuid() != 0) GTEST_SKIP() << "the fake manager must belong to root";
    ManagedServiceOperations::SetUp();
  }
  // app_config_ installed as the background service, the records forgotten.
  void installed() {
    // No in-app runtime is started here, so a test that wants one to be stopped must start it
    // afterwards. Errors must also be scripted after this call, or they would hit the installation
    // instead.
    store(app_config_);
    const auto done = run(installing);
    ASSERT_TRUE(done) << done.error().message;
    forget_calls();
  }
};

TEST_F(ManagedServiceOperations, EveryOperationButDeactivationNeedsAConfigurationFolder) {
  no_config_folder_ = true;
  for (const auto operation : {installing, repairing, removing, reading_status})
    EXPECT_EQ(failure(run(operation)), kNoConfigDir);
  // The folder is looked up before the first service call, so not even the account is asked for.
  EXPECT_TRUE(service_.calls.empty());
}

TEST_F(ManagedServiceOperations, StatusRepairAndRemovalShareTheOwnerCheck) {
  struct Case {
    const char* name;
    std::function<void(LocalConfig&, FakeService&)> change;
    std::string error;
    // Tells the two stages apart: a configuration that is not managed is refused from local data
    // alone, while the owner comparison needs the signed-in account.
    bool asks_account;
  };
  const std::string not_managed = "this Station is not configured for managed background availability";
  const std::string other = "the managed Station belongs to another signed-in account";
  const std::vector<Case> cases = {
      {"paused", [](LocalConfig& c, FakeService&) { c.enabled = false; }, not_managed, false},
      {"not reviewed", [](LocalConfig& c, FakeService&) { c.activation_reviewed = false; },
       not_managed, false},
      {"in the app",
       [](LocalConfig& c, FakeService&) { c.availability.value = LocalAvailability::AppOpen{}; },
       not_managed, false},
      {"account unreadable",
       [](LocalConfig&, FakeService& s) { s.account_error = ServiceCallError{true, "expired"}; },
       "account lookup failed: expired", true},
      {"another owner", [](LocalConfig& c, FakeService&) { c.owner_user_id = "owner-2"; }, other,
       true},
      {"no owner", [](LocalConfig& c, FakeService&) { c.owner_user_id.reset(); }, other, true},
  };
  // A live runtime is needed for the later check that nothing was stopped to mean anything.
  run_in_the_app();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = staged();
    // A new service for each case keeps a scripted account error from leaking into the next one.
    FakeService service;
    c.change(config, service);
    store(config);
    for (const auto operation : {repairing, removing, reading_status}) {
      // The three operations share this service, so its calls are cleared to compare each
      // operation's own.
      service.calls.clear();
      EXPECT_EQ(failure(operation(supervisor_, service)), c.error);
      EXPECT_EQ(service.calls, c.asks_account ? std::vector<std::string>{"account"}
                                              : std::vector<std::string>{});
    }
    EXPECT_EQ(stored(), config);
  }
  EXPECT_FALSE(stopped_anything());
  // Repair is the operation that would reach the runner check, and the owner check must end it
  // earlier.
  EXPECT_TRUE(managed_checks_.empty());
  EXPECT_TRUE(lifecycle_free());
}

// Several cases carry two faults at once. The error that comes back shows which check runs first,
// and the recorded calls show how far the installation got.
TEST_F(ManagedServiceOperations, InstallChecksComeFirstInOrderAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(LocalConfig&, FakeService&)> change;
    std::string error;
    std::vector<std::string> calls;
  };
  const std::string review =
      "review and activate this Station before installing background availability";
  const std::string other = "the Station belongs to another signed-in account";
  // An installation needs two free revisions, one for the staged configuration and one for a
  // possible rollback. At the maximum the first does not fit; at one below it the staged revision
  // would be the maximum itself and the rollback would overflow. Both are refused up front,
  // because a rollback cannot be allowed to fail for want of a number.
  const std::string exhausted = "Station availability revision is exhausted";
  const std::vector<std::string> account{"account"};
  const std::vector<std::string> gateway{"account", "gateway"};
  const std::vector<Case> cases = {
      {"paused and already handed over",
       [](LocalConfig& c, FakeService&) {
         // Both faults are present and the review message wins, so the review check precedes the
         // one for an existing handover.
         c.enabled = false;
         c.availability.value = LocalAvailability::ManagedService{};
       },
       review, {}},
      {"not reviewed", [](LocalConfig& c, FakeService&) { c.activation_reviewed = false; }, review,
       {}},
      {"already handed over",
       [](LocalConfig& c, FakeService& s) {
         // The account error must stay unseen: a Station already handed over is refused without
         // calling the service.
         c.availability.value = LocalAvailability::ManagedService{};
         s.account_error = ServiceCallError{true, "expired"};
       },
       "the managed Station service is already configured", {}},
      {"account unreadable",
       [](LocalConfig& c, FakeService& s) {
         // The missing registration would be refused too, but the account lookup comes before it.
         c.runner_id.reset();
         s.account_error = ServiceCallError{true, "expired"};
       },
       "account lookup failed: expired", account},
      {"another owner", [](LocalConfig& c, FakeService&) { c.owner_user_id = "owner-2"; }, other,
       account},
      {"no owner", [](LocalConfig& c, FakeService&) { c.owner_user_id.reset(); }, other, account},
      {"no registration",
       [](LocalConfig& c, FakeService& s) {
         // The gateway is scripted to fail but is never asked, because the registration is checked
         // first; the only call recorded is the account lookup.
         c.runner_id.reset();
         s.gateway_error = ServiceCallError{true, "down"};
       },
       "Station registration is missing its id", account},
      {"bad registration", [](LocalConfig& c, FakeService&) { c.runner_id = "station-7"; },
       "Station registration has an invalid identity: " +
           core::parse_uuid("station-7").error().message,
       account},
      {"gateway refused by the service",
       [](LocalConfig&, FakeService& s) { s.gateway_error = ServiceCallError{true, "down"}; },
       "load Station control origin: down", gateway},
      {"gateway unreachable",
       [](LocalConfig&, FakeService& s) {
         // With the flag false the message comes back bare, whereas the case above, with the flag
         // true, gets the prefix naming the step.
         s.gateway_error = ServiceCallError{false, "connection reset"};
       },
       "connection reset", gateway},
      {"gateway not wss",
       [](LocalConfig&, FakeService& s) { s.gateway_origin = "https://gateway.example"; },
       ms::ManagedServiceError(ms::ManagedServiceErrorKind::InvalidControlOrigin).text(), gateway},
      {"staged revision exhausted",
       [](LocalConfig& c, FakeService&) { c.availability_revision = kLastRevision; }, exhausted,
       gateway},
      {"rollback revision exhausted",
       [](LocalConfig& c, FakeService&) { c.availability_revision = kLastRevision - 1; },
       exhausted, gateway},
  };
  run_in_the_app();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = app_config_;
    FakeService service;
    c.change(config, service);
    store(config);
    // Goes past run() because each case needs its own scripted service.
    EXPECT_EQ(failure(installing(supervisor_, service)), c.error);
    EXPECT_EQ(service.calls, c.calls);
    EXPECT_EQ(stored(), config);
  }
  // An exhausted revision is found before the in-app runtime stops.
  EXPECT_FALSE(stopped_anything());
  // The runner check comes after all of these checks, so none of the cases may reach it.
  EXPECT_TRUE(managed_checks_.empty());
  EXPECT_TRUE(lifecycle_free());
}

// Repair reads the registration before it asks whether the configuration can run, and stops the
// in-app runtime only after both.
TEST_F(ManagedServiceOperations, RepairNeedsAValidRegistrationAndARunnableConfiguration) {
  struct Case {
    const char* name;
    std::function<void(LocalConfig&)> change;
    std::optional<RunnerError> not_runnable;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no registration", [](LocalConfig& c) { c.runner_id.reset(); }, std::nullopt,
       "managed Station registration is missing its id"},
      {"bad registration", [](LocalConfig& c) { c.runner_id = "station-7"; }, std::nullopt,
       "managed Station registration has an invalid identity: " +
           core::parse_uuid("station-7").error().message},
      {"not runnable", [](LocalConfig&) {}, RunnerError{"no long-lived registration"},
       "no long-lived registration"},
  };
  run_in_the_app();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = staged();
    c.change(config);
    store(config);
    // Assigned on every turn, so the cases without an error also clear whatever was set before.
    managed_error_ = c.not_runnable;
    EXPECT_EQ(failure(run(repairing)), c.error);
  }
  // The hook records a configuration before it returns its error. One entry for three cases means
  // that only the last got past the registration checks, and that it was checked as stored.
  EXPECT_EQ(managed_checks_, std::vector<LocalConfig>{staged()});
  EXPECT_FALSE(stopped_anything());
}

// Removal stores a configuration one revision higher, which does not exist above the maximum. The
// refusal has to come before the stop, or the Station would be left running nowhere.
TEST_F(ManagedServiceOperations, RemovalRefusesAnExhaustedRevisionBeforeStoppingAnything) {
  auto config = staged();
  config.availability_revision = kLastRevision;
  store(config);
  run_in_the_app();
  EXPECT_EQ(failure(run(removing)), "Station availability revision is exhausted");
  EXPECT_EQ(stored(), config);
  EXPECT_FALSE(stopped_anything());
  EXPECT_TRUE(lifecycle_free());
}

TEST_F(ManagedServiceOperations, AFailedWorkerIsNamedByItsOperation) {
  // Replaces the environment for root and other users alike, so this test needs no fake manager.
  // The exception is thrown on the blocking worker and must come back as an ordinary error whose
  // prefix names the operation.
  service_environment_ = []() -> ms::ServiceEnvironment {
    throw std::runtime_error("no service manager here");
  };
  store(staged());
  const std::vector<std::pair<Operation, std::string>> cases = {
      {reading_status, "join managed Station status task: no service manager here"},
      {repairing, "join managed Station repair task: no service manager here"},
      {removing, "join managed Station removal task: no service manager here"},
  };
  for (const auto& [operation, error] : cases) EXPECT_EQ(failure(run(operation)), error);
  // The removal failed before anything was stored or started again.
  EXPECT_EQ(stored(), staged());
  // A restart in the app would have recorded its configuration here.
  EXPECT_TRUE(prepared_.empty());
  EXPECT_TRUE(lifecycle_free());
}

TEST_F(ManagedServiceOnTheManager, InstallHandsTheStationToTheService) {
  store(app_config_);
  run_in_the_app();
  // Written with capitals, the default port and a final slash, so the stored configuration matches
  // staged() only if the origin was normalised first.
  service_.gateway_origin = "wss://Gateway.Example:443/";
  std::vector<StationStatus> at_check;
  std::optional<LocalConfig> stored_at_check;
  // A copy, taken before the hook is replaced. The new hook calls through it so that the fixture
  // still records the check; calling the member instead would call itself without end.
  auto check = supervisor_.shared()->hooks.prepare_managed;
  supervisor_.shared()->hooks.prepare_managed = [&](const fs::path& folder,
                                                    const LocalConfig& config,
                                                    const core::StationId& station) {
    // Captures the published statuses and the stored file at the moment of the check, which the
    // state after the installation could no longer show.
    at_check = log_.all();
    stored_at_check = stored();
    return check(folder, config, station);
  };

  const auto done = run(installing);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, (ManagedServiceSnapshot{PlatformServiceState::Installed,
                                           ms::ServiceRecordState::Installed}));
  // The runtime stopped before anything was stored.
  EXPECT_EQ(at_check, (std::vector<StationStatus>{status_of(S::Stopping, "owner-1"),
                                                   status_of(S::Off)}));
  // The check is given the staged configuration while the file still holds the old one, so a
  // refusal at this point leaves nothing to undo on disk.
  EXPECT_EQ(stored_at_check, app_config_);
  EXPECT_EQ(stored(), staged());
  EXPECT_EQ(managed_checks_, std::vector<LocalConfig>{staged()});
  EXPECT_EQ(availability_ids_, std::vector<std::string>{station_.to_string()});
  EXPECT_EQ(availability_published_, std::vector<LocalConfig>{staged()});
  // A single synchronisation, of the staged configuration: a second entry would mean that a
  // rollback had run.
  EXPECT_EQ(synchronized_, std::vector<LocalConfig>{staged()});
  EXPECT_EQ(last_published(),
            status_of(S::Off, "owner-1", std::string(kManagedServiceInstalledMessage)));
  EXPECT_TRUE(fs::exists(unit_file()));
  EXPECT_EQ(record()->body.state, ms::ServiceRecordState::Installed);
  // The one run is the one started at the top of the test; the app must not start another once the
  // service has the Station.
  EXPECT_EQ(executor_->runs().size(), 1u);
  EXPECT_TRUE(lifecycle_free());

  // From now on the service owns the Station.
  EXPECT_EQ(run_async(supervisor_.resume_if_enabled(service_)).value(),
            status_of(S::Off, "owner-1", std::string(kManagedServiceOwnsMessage)));
  EXPECT_EQ(failure(run(installing)), "the managed Station service is already configured");
  EXPECT_FALSE(run_async(supervisor_.deactivate()));
}

// A failed installation: the step that fails, the step after which "config.json" is spoiled (so
// the next save is refused), what is stored, how many synchronisations the service saw (the
// staged configuration, then the rollback) and whether the in-app Station came back.
enum class Failing { Nothing, Check, Availability, ControlPlane, Manager, Worker };
// What "config.json" holds afterwards: the original at its old revision, the original two
// revisions higher, or text that no longer parses.
enum class Stored { Current, Rollback, Unreadable };
struct FailedInstall {
  const char* name;
  Failing failing;
  const char* spoiled_after;
  std::string error;  // the message starts with it
  Stored stored;
  // A count from the front of the list of staged, then rollback: 0 is neither, 1 is the staged
  // configuration alone, 2 is both.
  std::size_t synchronisations;
  bool restarted;
};

class InstallFailure : public ManagedServiceOnTheManager,
                       public ::testing::WithParamInterface<FailedInstall> {
 protected:
  // Scripts one failing step. It is called once the in-app runtime is up, so the failure falls on
  // the installation and not on the preparation.
  void arrange(Failing failing) {
    switch (failing) {
      case Failing::Nothing: break;
      case Failing::Check: managed_error_ = RunnerError{"no long-lived registration"}; break;
      case Failing::Availability: availability_error_ = RunnerError{"schedule refused"}; break;
      case Failing::ControlPlane: sync_error_ = RunnerError{"station refused"}; break;
      // Fails inside the service manager, by which time the configuration has been stored and
      // synchronised.
      case Failing::Manager: fail_verb("enable"); break;
      case Failing::Worker:
        service_environment_ = []() -> ms::ServiceEnvironment {
          throw std::runtime_error("no service manager here");
        };
        break;
    }
  }
};

TEST_P(InstallFailure, IsRolledBackAndTheStationRunsInTheAppAgain) {
  const auto& c = GetParam();
  store(app_config_);
  run_in_the_app();
  arrange(c.failing);
  // Set after the first store, which must succeed so that there is something to roll back to.
  spoil_step_ = c.spoiled_after;

  const auto result = run(installing);
  ASSERT_FALSE(result);
  // A search limited to position 0 succeeds only when the message starts with the expected text;
  // further detail may follow it.
  EXPECT_EQ(result.error().message.rfind(c.error, 0), 0u) << result.error().message;
  switch (c.stored) {
    case Stored::Current: EXPECT_EQ(stored(), app_config_); break;
    case Stored::Rollback:
      EXPECT_EQ(stored(), rollback());
      EXPECT_EQ(stored().availability_revision, app_config_.availability_revision + 2);
      break;
    case Stored::Unreadable: EXPECT_FALSE(load_config(dir_.path())); break;
  }
  // In the order the service must see them. With a count of 1 only staged() is compared, which is
  // the case where saving the rollback is refused and it is therefore never synchronised.
  const std::vector<LocalConfig> all_synchronised{staged(), rollback()};
  EXPECT_EQ(synchronized_,
            std::vector<LocalConfig>(all_synchronised.begin(),
                                     all_synchronised.begin() +
                                         static_cast<std::ptrdiff_t>(c.synchronisations)));
  if (c.restarted) {
    // When the file is unreadable but the Station still restarts, the configuration expected is
    // the original one, although it can no longer be loaded from disk.
    EXPECT_EQ(prepared_, std::vector<LocalConfig>{c.stored == Stored::Rollback ? rollback()
                                                                               : app_config_});
    EXPECT_EQ(last_published(), status_of(S::On, "owner-1", std::string(kStationOnMessage)));
    executor_->wait_running();  // On is published before the thread enters its run
    // The first run belongs to run_in_the_app(), the second to the restart after the failure.
    EXPECT_EQ(executor_->runs().size(), 2u);
  } else {
    EXPECT_TRUE(prepared_.empty());
    // The last status is the Off left by the stop: without a configuration put back in place, the
    // app does not start the Station again.
    EXPECT_EQ(last_published(), status_of(S::Off));
  }
  // Holds for every case, including the one where the manager fails part way through the
  // installation.
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_TRUE(lifecycle_free());
}

// Built from the error type, so the tests follow its wording. The installation case compares it as
// a prefix, the failed removal as the whole message.
const std::string kManagerFailed =
    ms::ManagedServiceError::from(platform_service::PlatformServiceError::ManagerFailed).text();
// Saving reads the existing file first, so spoiling that file is enough to make the next save
// fail.
const std::string kSaveRefused = "refusing to replace a Station config that cannot be read";

// The failing step decides the outcome. Up to the availability publication the control plane has
// seen nothing, so the original is kept at revision 5. From the synchronisation on, the staged
// revision 6 is known there, so a rollback at 7 is stored and synchronised. The app restarts in
// each case except the two where putting the old configuration back is itself refused.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, InstallFailure,
    ::testing::Values(
        FailedInstall{"RunnerCheck", Failing::Check, "", "no long-lived registration",
                      Stored::Current, 0, true},
        FailedInstall{"SavingStaged", Failing::Nothing, "managed check", kSaveRefused,
                      Stored::Unreadable, 0, true},
        FailedInstall{"Availability", Failing::Availability, "", "schedule refused",
                      Stored::Current, 0, true},
        FailedInstall{"AvailabilityThenSavingCurrent", Failing::Availability, "availability",
                      kSaveRefused, Stored::Unreadable, 0, false},
        FailedInstall{"ControlPlane", Failing::ControlPlane, "", "station refused",
                      Stored::Rollback, 2, true},
        FailedInstall{"ControlPlaneThenSavingRollback", Failing::ControlPlane, "synchronize",
                      kSaveRefused, Stored::Unreadable, 1, false},
        FailedInstall{"ServiceManager", Failing::Manager, "", kManagerFailed, Stored::Rollback, 2,
                      true},
        FailedInstall{"Worker", Failing::Worker, "",
                      "join managed Station install task: no service manager here",
                      Stored::Rollback, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagedServiceOnTheManager, StatusLeavesTheRuntimeAndRepairStopsIt) {
  installed();
  // Starts a runtime directly although the service owns the Station, so that there is something
  // for status to leave alone and for repair to stop.
  run_in_the_app();
  const auto now = run(reading_status);
  ASSERT_TRUE(now) << now.error().message;
  EXPECT_EQ(*now, (ManagedServiceSnapshot{PlatformServiceState::Running,
                                          ms::ServiceRecordState::Installed}));
  // Reading the status publishes nothing; the log was emptied when the runtime started.
  EXPECT_TRUE(log_.all().empty());

  // Puts the service into a failed state, so the Installed result below reflects what the repair
  // did.
  set_manager_state(kFailed);
  const auto repaired = run(repairing);
  ASSERT_TRUE(repaired) << repaired.error().message;
  EXPECT_EQ(*repaired, (ManagedServiceSnapshot{PlatformServiceState::Installed,
                                               ms::ServiceRecordState::Installed}));
  EXPECT_EQ(log_.all(), (std::vector<StationStatus>{status_of(S::Stopping, "owner-1"),
                                                     status_of(S::Off)}));
  EXPECT_EQ(managed_checks_, std::vector<LocalConfig>{staged()});
  EXPECT_EQ(stored(), staged());
  // Still the single run from above: repair stops the in-app runtime and does not bring it back.
  EXPECT_EQ(executor_->runs().size(), 1u);
}

TEST_F(ManagedServiceOnTheManager, RemovalHandsTheStationBackToTheApp) {
  installed();
  const auto removed = run(removing);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(*removed, (ManagedServiceSnapshot{PlatformServiceState::NotInstalled,
                                              ms::ServiceRecordState::Removed}));
  // The revision goes on counting instead of returning to its old value: 5 in the app, 6 as a
  // service, 7 after the removal. The same configuration must be stored, synchronised and used for
  // the restart.
  auto back = staged();
  back.availability.value = LocalAvailability::AppOpen{};
  back.availability_revision = staged().availability_revision + 1;
  back.control_origin.reset();
  EXPECT_EQ(stored(), back);
  EXPECT_EQ(synchronized_, std::vector<LocalConfig>{back});
  EXPECT_EQ(prepared_, std::vector<LocalConfig>{back});
  EXPECT_EQ(prepared_owners_, std::vector<std::string>{"owner-1"});
  EXPECT_EQ(last_published(), status_of(S::On, "owner-1", std::string(kStationOnMessage)));
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_TRUE(lifecycle_free());
}

TEST_F(ManagedServiceOnTheManager, ARemovalWhoseSynchronisationFailsStillRunsInTheApp) {
  installed();
  // Set after the installation, which synchronises too and would otherwise fail first.
  sync_error_ = RunnerError{"station refused"};
  EXPECT_EQ(failure(run(removing)), "station refused");
  // The error is reported, yet the handover back is kept: the service is gone, so undoing the
  // stored change would leave nothing to run the Station.
  EXPECT_TRUE(std::holds_alternative<LocalAvailability::AppOpen>(stored().availability.value));
  EXPECT_EQ(last_published(), status_of(S::On, "owner-1", std::string(kStationOnMessage)));
}

TEST_F(ManagedServiceOnTheManager, AFailedRemovalKeepsTheServiceConfiguration) {
  installed();
  // The manager refuses before the configuration is rewritten, so the Station stays assigned to
  // the service, and starting it in the app as well must not happen.
  fail_verb("disable");
  EXPECT_EQ(failure(run(removing)), kManagerFailed);
  EXPECT_EQ(stored(), staged());
  EXPECT_TRUE(prepared_.empty());
  EXPECT_TRUE(lifecycle_free());
}

}  // namespace
}  // namespace tarno::station::testing
