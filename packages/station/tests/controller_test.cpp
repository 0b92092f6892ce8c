// Install, repair, removal and status of the managed service through a fake user manager.

#include <gtest/gtest.h>

#include <functional>

#include "controller_fixture.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
using controller_testing::ManagedStation;
using Kind = ManagedServiceErrorKind;
using RecordState = ServiceRecordState;
using platform_service::PlatformServiceError;
using Platform = platform_service::PlatformServiceState;
using Snapshot = ManagedServiceSnapshot;
using Verbs = std::vector<std::string>;
using Result = std::expected<Snapshot, ManagedServiceError>;

// Turns success into an empty optional, so a table can hold the expected outcome of an operation,
// good or bad, in one value.
std::optional<Kind> controller_error_kind(const Result& result) {
  return result ? std::nullopt : std::optional(result.error().kind);
}

// Runs the four public entry points as a caller would. Each call builds a new environment, so
// nothing is carried over in memory except what the fixture holds: the keys, the clock and the
// files.
class Controller : public ManagedStation {
 public:
  Result status() { return native_service_status(config_, environment()); }
  Result install() { return install_native_service(config_, environment()); }
  Result repair() { return repair_native_service(config_, environment()); }
  Result remove() { return remove_native_service(config_, environment()); }
  // Installs and then drops the manager's verbs, so a test sees just those of its own operation.
  // It works over an existing record too, which lets loops use it to start each case afresh.
  void install_ok() {
    ASSERT_EQ(install().value(), (Snapshot{Platform::Installed, RecordState::Installed}));
    take_verbs();
  }
};

TEST_F(Controller, InstallStatusRepairAndRemoveThroughTheManager) {
  EXPECT_EQ(install().value(), (Snapshot{Platform::Installed, RecordState::Installed}));
  // Reading the manager's state comes first, then the new unit is made known to it and enabled.
  EXPECT_EQ(take_verbs(), (Verbs{"show", "daemon-reload", "enable"}));
  EXPECT_EQ(station::testing::read_text(unit_file()), rendered());
  EXPECT_EQ(keys_->created, 1);
  auto stored = record().value();
  // A good install writes the record twice. The first write is revision 1 and the second, one
  // millisecond after the clock's reading, is revision 2.
  EXPECT_EQ(stored.body.revision, 2u);
  EXPECT_EQ(stored.body.updated_at_ms, now_ + 1);
  EXPECT_TRUE(stored.verify(*keys_->key));

  // The two halves come from different places: Running is the manager's answer after the enable,
  // Installed is the stored record. Status reads both and does not bring them into line.
  EXPECT_EQ(status().value(), (Snapshot{Platform::Running, RecordState::Installed}));
  EXPECT_EQ(take_verbs(), Verbs{"show"});

  // Repair passes through repairing and applies the definition again.
  set_manager_state(station::testing::kLoaded);
  EXPECT_EQ(repair().value(), (Snapshot{Platform::Installed, RecordState::Installed}));
  EXPECT_EQ(take_verbs(), (Verbs{"show", "daemon-reload", "enable"}));
  // Two more writes, one entering the repairing state and one leaving it: 2 becomes 4. The removal
  // below adds two again and ends at 6.
  EXPECT_EQ(record()->body.revision, 4u);
  // Repair uses the key it finds and does not ask for a new one.
  EXPECT_EQ(keys_->created, 1);

  EXPECT_EQ(remove().value(), (Snapshot{Platform::NotInstalled, RecordState::Removed}));
  EXPECT_EQ(take_verbs(), (Verbs{"show", "disable", "daemon-reload"}));
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_EQ(record()->body.revision, 6u);
  EXPECT_EQ(status().value(), (Snapshot{Platform::NotInstalled, RecordState::Removed}));

  // Removing a removed service only applies the removal again and writes nothing.
  take_verbs();
  // Comparing the whole file catches a rewrite that the revision alone might not show, for example
  // a new time or signature.
  const auto bytes = record_bytes();
  EXPECT_EQ(remove().value(), (Snapshot{Platform::NotInstalled, RecordState::Removed}));
  EXPECT_EQ(take_verbs(), Verbs{"show"});
  EXPECT_EQ(record_bytes(), bytes);

  // Repairing a removed service installs it anew.
  EXPECT_EQ(repair().value(), (Snapshot{Platform::Installed, RecordState::Installed}));
  // A removed record is not carried on from revision 6. The new install starts its own count and
  // ends at 2, like the first.
  EXPECT_EQ(record()->body.revision, 2u);
  EXPECT_EQ(status().value(), (Snapshot{Platform::Running, RecordState::Installed}));
}

TEST_F(Controller, StatusWithoutFolderOrRecordIsNotInstalledWithoutAskingTheManager) {
  EXPECT_EQ(status().value(), (Snapshot{Platform::NotInstalled, std::nullopt}));
  // Asking for the status must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(state_folder()));
  fs::create_directories(state_folder());
  ::chmod(state_folder().c_str(), 0700);
  // The folder exists now but holds no record, which is to give the same answer as no folder at
  // all.
  EXPECT_EQ(status().value(), (Snapshot{Platform::NotInstalled, std::nullopt}));
  EXPECT_EQ(take_verbs(), Verbs{});
}

// Only "no such file" means there is nothing installed; a folder or record that cannot be read
// for any other reason is an error, so a service that is there is never shown as absent.
TEST_F(Controller, AFailedReadIsAnErrorNotNotInstalled) {
  // With a plain file where the configuration folder should be, opening anything below it fails
  // with "not a directory" instead of "no such file". That difference is what the test relies on.
  station::testing::write_text(config_root_, "not a folder");
  EXPECT_EQ(controller_error_kind(status()), Kind::Io);
  EXPECT_EQ(status().error().io, std::errc::not_a_directory);
  EXPECT_EQ(controller_error_kind(remove()), Kind::Io);
  EXPECT_EQ(take_verbs(), Verbs{});
  // The file has to go before the install below can create the folder in its place.
  fs::remove(config_root_);

  install_ok();
  ::chmod(record_path().c_str(), 0644);
  // The contents are still valid; the mode 0644 alone makes the file unacceptable.
  EXPECT_EQ(controller_error_kind(status()), Kind::UnsafeLocalFile);
  ::chmod(record_path().c_str(), 0600);
  station::testing::write_text(record_path(), "{\"body\":");
  ::chmod(record_path().c_str(), 0600);
  // The mode is back at 0600, so the file check passes and the cut-off text reaches the parser.
  // The kinds of error therefore show which check refused it.
  EXPECT_EQ(controller_error_kind(status()), Kind::Json);
  EXPECT_EQ(take_verbs(), Verbs{});
}

TEST_F(Controller, AFailedInstallIsRolledBackAndRecordedAsFailed) {
  // Enabling is the last of the three manager steps, so the unit file has already been written
  // when the install fails and there is something to take back.
  fail_verb("enable");
  const auto result = install();
  ASSERT_EQ(controller_error_kind(result), Kind::Platform);
  EXPECT_EQ(result.error().platform, PlatformServiceError::ManagerFailed);
  // The caller gets the manager's own error; recording the failure does not replace or extend it.
  EXPECT_EQ(result.error().text(),
            ManagedServiceError::from(PlatformServiceError::ManagerFailed).text());
  // The executor took the definition back; the record says why.
  EXPECT_FALSE(fs::exists(unit_file()));
  const auto stored = record().value();
  EXPECT_EQ(stored.body.state, RecordState::Failed);
  // The failure is a third write after the two of a normal install, hence revision 3 and, below,
  // two milliseconds after the clock's reading.
  EXPECT_EQ(stored.body.revision, 3u);
  EXPECT_EQ(stored.body.error_code, "platform_install_failed");
  EXPECT_EQ(stored.body.updated_at_ms, now_ + 2);
  // The key created on the way stays.
  EXPECT_TRUE(keys_->key);
  EXPECT_EQ(status().value(), (Snapshot{Platform::NotInstalled, RecordState::Failed}));

  // A repair of the failed install succeeds once the manager does.
  clear_failures();
  EXPECT_EQ(repair().value(), (Snapshot{Platform::Installed, RecordState::Installed}));
  // Continues from the failed record instead of starting over: revision 3 plus the two writes of a
  // repair.
  EXPECT_EQ(record()->body.revision, 5u);
}

TEST_F(Controller, FailedRepairAndRemovalAreRecorded) {
  struct Case {
    const char* name;
    std::string_view manager_state;
    const char* verb;
    Result (Controller::*operation)();
    const char* code;
    // Each write within one operation is stamped later than the one before, so this offset and the
    // revision belong together.
    std::int64_t after;  // the failure's time after the clock's reading
    std::uint64_t revision;
  };
  // Both cases start at revision 2. The failed repair writes three times and ends at 5, two
  // milliseconds after the reading. The failed removal writes twice and ends at 4, one millisecond
  // after it. A new write in either operation changes both numbers.
  const Case cases[] = {
      {"repair", station::testing::kLoaded, "daemon-reload", &Controller::repair,
       "platform_repair_failed", 2, 5},
      {"remove", station::testing::kActive, "disable", &Controller::remove,
       "platform_remove_failed", 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves "daemon-reload" failing, and the install needs that verb, so the mark
    // has to go before install_ok().
    clear_failures();
    install_ok();
    // Set after the install, because enabling leaves the manager reporting a running unit. The
    // state chosen here decides which verbs the operation uses, and the failing verb must be among
    // them.
    set_manager_state(c.manager_state);
    fail_verb(c.verb);
    const auto result = (this->*c.operation)();
    ASSERT_EQ(controller_error_kind(result), Kind::Platform);
    EXPECT_EQ(result.error().platform, PlatformServiceError::ManagerFailed);
    const auto stored = record().value();
    EXPECT_EQ(stored.body.state, RecordState::Failed);
    EXPECT_EQ(stored.body.error_code, c.code);
    EXPECT_EQ(stored.body.updated_at_ms, now_ + c.after);
    EXPECT_EQ(stored.body.revision, c.revision);
  }
}

// The mended table: a service whose record says starting or running can still be removed.
TEST_F(Controller, ARunningOrStartingServiceCanBeRemovedButNotRepaired) {
  for (const auto state : {RecordState::Starting, RecordState::Running}) {
    SCOPED_TRACE(json_name(state));
    install_ok();
    // Running is reached by way of Starting, as the record's transitions are made one after the
    // other.
    if (state == RecordState::Running)
      move_record({RecordState::Starting, RecordState::Running});
    else
      move_record({RecordState::Starting});
    const auto bytes = record_bytes();
    EXPECT_EQ(controller_error_kind(repair()), Kind::IllegalRecordTransition);
    // The refusal comes before any write and before the manager is asked, so a running service is
    // not disturbed by an attempt to repair it.
    EXPECT_EQ(record_bytes(), bytes);
    EXPECT_EQ(take_verbs(), Verbs{});

    // The same record that refused the repair accepts the removal. This also leaves a removed
    // record, over which the next round installs.
    EXPECT_EQ(remove().value(), (Snapshot{Platform::NotInstalled, RecordState::Removed}));
    EXPECT_EQ(take_verbs(), (Verbs{"show", "disable", "daemon-reload"}));
    EXPECT_FALSE(fs::exists(unit_file()));
  }
}

TEST_F(Controller, RepairFromEachStateItMayStartIn) {
  // Each path is walked from a freshly installed record; the empty one repairs that record
  // directly. Removing is the one starting state here that must be refused.
  for (const auto& path : std::vector<std::vector<RecordState>>{
           {},
           {RecordState::Repairing},
           {RecordState::Starting, RecordState::Running, RecordState::Stopped},
           {RecordState::Failed},
           {RecordState::Removing}}) {
    install_ok();
    move_record(path);
    // Copied before the repair, which rewrites the stored record, so the revisions can be compared
    // afterwards.
    const auto from = record()->body;
    SCOPED_TRACE(json_name(from.state));
    const auto result = repair();
    if (from.state == RecordState::Removing) {
      EXPECT_EQ(controller_error_kind(result), Kind::IllegalRecordTransition);
      continue;
    }
    ASSERT_TRUE(result) << result.error().text();
    // Already repairing: one write fewer.
    EXPECT_EQ(record()->body.revision,
              from.revision + (from.state == RecordState::Repairing ? 1u : 2u));
  }
}

// The controller's own refusals, each operation run in turn (status, repair, remove, install) on
// a fresh install changed by the case; none means the operation succeeds.
TEST_F(Controller, Refusals) {
  using K = std::optional<Kind>;
  // An empty K means success. The four columns are in the order in which the operations run, not
  // the order of their severity.
  struct Case {
    const char* name;
    std::function<void(Controller&)> change;
    K status, repair, remove, install;
  };
  // Changes the body but keeps the old signature, as an edit of the file would.
  const auto edit_body = [](Controller& t) {
    auto stored = t.record().value();
    stored.body.config_hash = core::ContentHash::digest("other");
    t.write_record(stored);
  };
  // The signature fits the body here, but it was made with a key other than the stored one. Both
  // this and the edited body must fail authentication.
  const auto other_key = [](Controller& t) {
    auto stored = t.record().value();
    stored =
        SignedServiceRecord::sign(ServiceRecordKey(std::array<std::uint8_t, 32>{9}), stored.body)
            .value();
    t.write_record(stored);
  };
  // The refusals fall into groups. Key and signature problems stop status, repair and removal. A
  // changed configuration, owner, review or executable stops status and repair but not removal, so
  // a service can still be taken away after such changes. Without a usable Station id nothing
  // works. Install replaces the record and so accepts whatever the old one held, but it still
  // needs the key, the review and the Station.
  const Case cases[] = {
      {"unchanged", [](Controller&) {}, {}, {}, {}, {}},
      {"store unavailable", [](Controller& t) { t.keys_->unavailable = true; },
       Kind::CredentialStoreUnavailable, Kind::CredentialStoreUnavailable,
       Kind::CredentialStoreUnavailable, Kind::CredentialStoreUnavailable},
      // Install creates the missing key.
      {"no key",
       [](Controller& t) { t.keys_->key.reset(); },
       Kind::RecordKeyMissing,
       Kind::RecordKeyMissing,
       Kind::RecordKeyMissing,
       {}},
      {"no key and none can be made",
       [](Controller& t) {
         t.keys_->key.reset();
         // The creator still reports success, so the install finds the key missing only by loading
         // it again.
         t.keys_->creates = false;
       },
       Kind::RecordKeyMissing, Kind::RecordKeyMissing, Kind::RecordKeyMissing,
       Kind::RecordKeyMissing},
      // Install never reads the record it replaces.
      {"edited record",
       edit_body,
       Kind::RecordAuthenticationFailed,
       Kind::RecordAuthenticationFailed,
       Kind::RecordAuthenticationFailed,
       {}},
      {"record under another key",
       other_key,
       Kind::RecordAuthenticationFailed,
       Kind::RecordAuthenticationFailed,
       Kind::RecordAuthenticationFailed,
       {}},
      // Removal needs only the Station.
      {"configuration changed",
       [](Controller& t) { t.config_.config_revision = 4; },
       Kind::ReceiptCommitmentMismatch,
       Kind::ReceiptCommitmentMismatch,
       {},
       {}},
      {"owner changed",
       [](Controller& t) { t.config_.owner_user_id = "someone"; },
       Kind::OwnerBindingMismatch,
       Kind::OwnerBindingMismatch,
       {},
       {}},
      {"no longer reviewed",
       [](Controller& t) { t.config_.activation_reviewed = false; },
       Kind::OwnerReviewRequired,
       Kind::OwnerReviewRequired,
       {},
       Kind::OwnerReviewRequired},
      {"executable changed",
       [](Controller& t) { station::testing::write_text(t.exe_, "#!/bin/sh\n# build 2\n"); },
       Kind::ReceiptCommitmentMismatch,
       Kind::ReceiptCommitmentMismatch,
       {},
       {}},
      {"no Station", [](Controller& t) { t.config_.runner_id.reset(); }, Kind::StationMismatch,
       Kind::StationMismatch, Kind::StationMismatch, Kind::StationMismatch},
      {"Station not a UUID", [](Controller& t) { t.config_.runner_id = "station-1"; },
       Kind::StationMismatch, Kind::StationMismatch, Kind::StationMismatch, Kind::StationMismatch},
  };
  // Kept to undo a case's change to the configuration before the next install.
  const auto config = config_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored key needs no reset of its own: with `creates` true again, install_ok() makes a
    // new one if a case removed it.
    config_ = config;
    keys_->unavailable = false;
    keys_->creates = true;
    station::testing::write_text(exe_, "#!/bin/sh\n# build 1\n");
    install_ok();
    c.change(*this);
    // The order is part of the table. Status changes nothing. Removal comes after repair because
    // it leaves a removed record, which a repair would install anew. Install comes last because it
    // creates a missing key and replaces a bad record, which would hide the refusals of the
    // others.
    EXPECT_EQ(controller_error_kind(status()), c.status);
    EXPECT_EQ(controller_error_kind(repair()), c.repair);
    EXPECT_EQ(controller_error_kind(remove()), c.remove);
    EXPECT_EQ(controller_error_kind(install()), c.install);
    take_verbs();
  }
}

// The control origin handed to install must be the one the configuration commits to; nothing is
// written before the check.
TEST_F(Controller, AnotherControlOriginIsRefusedBeforeAnyWrite) {
  // The entry points take no origin argument, so the controller is put together by hand to pass
  // one that differs from the configuration.
  const auto env = environment();
  auto spec = native_service_spec(config_, env).value();
  auto executor = env.executor(spec).value();
  const auto store = SecureServiceStore::open(state_folder()).value();
  ManagedServiceController controller(spec, *executor, *keys_, env.create_key, store);
  EXPECT_EQ(controller.install(config_, "wss://other.example", now_).error().kind,
            Kind::OriginCommitmentMismatch);
  // An address with a path is not an origin at all, so it is refused as malformed rather than
  // compared with the configured one.
  EXPECT_EQ(controller.install(config_, "wss://other.example/path", now_).error().kind,
            Kind::InvalidControlOrigin);
  // Neither refusal left a record, so the successful install below is the first to write.
  EXPECT_FALSE(record());
  ASSERT_TRUE(controller.install(config_, "wss://gateway.example", now_));
  // Repair makes the same check. The revision stays at 2 and the verbs are those of the one good
  // install, so the refusal neither wrote nor reached the manager.
  EXPECT_EQ(controller.repair(config_, "wss://other.example", now_ + 10).error().kind,
            Kind::OriginCommitmentMismatch);
  EXPECT_EQ(record()->body.revision, 2u);
  EXPECT_EQ(take_verbs(), (Verbs{"show", "daemon-reload", "enable"}));
}

TEST_F(Controller, InstallOverARecordOfAnyStateStartsAtRevisionOne) {
  for (const auto& path :
       std::vector<std::vector<RecordState>>{{RecordState::Starting, RecordState::Running},
                                             {RecordState::Failed},
                                             {RecordState::Removing, RecordState::Removed}}) {
    install_ok();
    move_record(path);
    SCOPED_TRACE(json_name(record()->body.state));
    ASSERT_TRUE(install());
    // A record that was carried on would have a higher revision. Two means that the first write
    // was revision 1 again, whatever the old record said.
    EXPECT_EQ(record()->body.revision, 2u);
    EXPECT_EQ(record()->body.state, RecordState::Installed);
  }
}

TEST_F(Controller, RemovalWithoutRecordOrFolderStillRemovesTheDefinition) {
  // A unit that is present and active while no record exists, as after the loss of the state
  // folder. Removal has to work from the Station alone.
  place_unit(rendered());
  set_manager_state(station::testing::kActive);
  // With no record before, none is reported and none is made; the first half also checks that the
  // state folder is not created.
  EXPECT_EQ(remove().value(), (Snapshot{Platform::NotInstalled, std::nullopt}));
  EXPECT_EQ(take_verbs(), (Verbs{"show", "disable", "daemon-reload"}));
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_FALSE(fs::exists(state_folder()));

  place_unit(rendered());
  set_manager_state(station::testing::kActive);
  // The second half repeats this with an empty state folder, the other way for a record to be
  // absent.
  fs::create_directories(state_folder());
  ::chmod(state_folder().c_str(), 0700);
  EXPECT_EQ(remove().value(), (Snapshot{Platform::NotInstalled, std::nullopt}));
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_FALSE(record());
}

// The executor's own refusal (the executable changed after it was built) is recorded as a failed
// install, and the executor never ran the manager.
TEST_F(Controller, TheExecutorsRefusalIsARecordedFailure) {
  const auto env = environment();
  // The spec is made while the executable holds build 1. Building it by hand leaves room to change
  // the file before the install, which an entry point would not.
  auto spec = native_service_spec(config_, env).value();
  auto executor = env.executor(spec).value();
  const auto store = SecureServiceStore::open(state_folder()).value();
  ManagedServiceController controller(spec, *executor, *keys_, env.create_key, store);
  station::testing::write_text(exe_, "#!/bin/sh\n# build 2\n");
  // The record is already begun when the executor refuses, so the failure is written over it with
  // the same code as a failed manager call.
  const auto result = controller.install(config_, "wss://gateway.example", now_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::Platform);
  EXPECT_EQ(result.error().platform, PlatformServiceError::ExecutableDrift);
  EXPECT_EQ(record()->body.error_code, "platform_install_failed");
  // Not even "show" was run, so the executor compares the executable before it talks to the
  // manager.
  EXPECT_EQ(take_verbs(), Verbs{});
  EXPECT_FALSE(fs::exists(unit_file()));
}

// The service manager's environment need not name the folder the desktop reads (the desktop
// may have XDG_CONFIG_HOME set, the user manager not): the unit names it.
TEST_F(Controller, TheUnitHandsTheServiceTheDesktopsConfigurationFolder) {
  const auto env = environment();
  // XDG_CONFIG_HOME names the parent of the application's folder: for a configuration folder
  // "base/tarno-chat" the unit must say "base".
  const auto home = env.config_folder().value().parent_path().string();
  const auto unit = native_service_spec(config_, env).value().definition().contents;
  // The neighbouring lines are part of the search, so the variable has to stand between Type and
  // ExecStart and be quoted as a whole.
  EXPECT_NE(unit.find("\nType=simple\nEnvironment=\"XDG_CONFIG_HOME=" + home + "\"\nExecStart="),
            std::string::npos)
      << unit;
  ASSERT_TRUE(install());
  // The file written by the install is the same text as the spec's definition, so the check above
  // holds for the installed unit as well.
  EXPECT_EQ(station::testing::read_text(unit_file()), unit);
}

TEST_F(Controller, EntryPointsNeedAConfigurationFolder) {
  auto env = environment();
  // Replaces just the folder lookup; the rest of the environment works. The error therefore comes
  // from the missing folder and not from the keys or the manager.
  env.config_folder = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(native_service_status(config_, env).error().kind, Kind::ConfigDirectoryUnavailable);
  EXPECT_EQ(install_native_service(config_, env).error().kind, Kind::ConfigDirectoryUnavailable);
  EXPECT_EQ(remove_native_service(config_, env).error().kind, Kind::ConfigDirectoryUnavailable);
}

}  // namespace
}  // namespace tarno::station::managed_service
