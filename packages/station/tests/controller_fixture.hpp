/*
 * Builds a managed Station whose files all lie in one temporary folder and hands out a
 * ServiceEnvironment that leads the real entry points to them. ManagedStationFiles owns the paths,
 * the key store and the clock value; environment() returns callbacks reading that shared state, so
 * a change made by a test is seen by environments created earlier. set_up() has to run before
 * anything else, since the paths and the configuration are empty until then. The helpers then put
 * the record, the unit file or the fake manager into a chosen state, and take_verbs() tells what
 * the manager was asked. ManagedStation wraps this as a test fixture that skips without root.
 */
#pragma once

// A managed Station on a fake user manager: a temporary home, executable, configuration folder
// and an in-memory record key store, and the entry points' environment over them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "reviewed_managed_config.hpp"
#include "fake_systemctl.hpp"
#include "station/managed_service/native_service.hpp"
#include "station/managed_service/secure_service_store.hpp"
#include "temp_folder.hpp"

namespace tarno::station::managed_service::controller_testing {

namespace bs = background_service;

// Keys in memory. `creates` decides whether the creator stores a key; `unavailable` makes every
// load fail as an unreachable store would.
struct MemoryKeyStore final : ServiceRecordKeyStore {
  std::optional<ServiceRecordKey> key;
  bool creates = true;
  bool unavailable = false;
  // Counts requests for a key, including those that store none. The creator in environment()
  // raises it, not this store.
  int created = 0;

  std::expected<std::optional<ServiceRecordKey>, ManagedServiceError> load(
      const core::StationId&) const override {
    // An unreachable store is an error, while a reachable store without a key gives an empty
    // optional. The controller reports the two differently, so they must stay apart.
    if (unavailable)
      return std::unexpected(
          ManagedServiceError(ManagedServiceErrorKind::CredentialStoreUnavailable));
    return key;
  }
};

// The files, fake manager and key store of a managed Station, for any fixture. The fake manager
// must belong to root, so `set_up` only works for root.
class ManagedStationFiles {
 public:
  // The order matters: the manager script is generated from its folder, and its state is written
  // into that folder too.
  void set_up() {
    namespace fs = std::filesystem;
    // Resolves symbolic links in the temporary path, so every path derived from it is already in
    // its final form.
    base_ = fs::canonical(folder_.path());
    home_ = base_ / "home";
    fs::create_directory(home_);
    ::chmod(home_.c_str(), 0700);
    fs::create_directory(base_ / "bin");
    exe_ = base_ / "bin" / "tarno-chat";
    // Tests replace this text with "build 2" to make the executable differ from the one recorded
    // at install.
    station::testing::write_text(exe_, "#!/bin/sh\n# build 1\n");
    ::chmod(exe_.c_str(), 0755);
    manager_dir_ = base_ / "manager";
    fs::create_directory(manager_dir_);
    manager_ = manager_dir_ / "systemctl";
    station::testing::write_text(manager_, station::testing::fake_manager(manager_dir_));
    ::chmod(manager_.c_str(), 0755);
    set_manager_state(station::testing::kNotFound);
    // Just the name is set; the folder is not created. Tests of a Station that was never installed
    // depend on its absence, and one puts a plain file in its place.
    config_root_ = base_ / "tarno-chat";
    fs::create_directories(base_ / "work");

    config_ = station::testing::reviewed_managed_config(station_, "owner", base_ / "work");
  }

  // The callbacks capture this object, so an environment must not outlive the fixture. Several
  // environments may exist at once and share the same keys, clock and files.
  ServiceEnvironment environment() {
    ServiceEnvironment env;
    env.config_folder = [this] { return std::optional(config_root_); };
    env.executable = [this]() -> std::expected<std::filesystem::path, std::error_code> {
      return exe_;
    };
    env.executor = [this](bs::BackgroundServiceSpec spec)
        -> std::expected<std::unique_ptr<platform_service::PlatformServiceExecutor>,
                         platform_service::PlatformServiceError> {
      // A real native executor, but pointed at the fake manager and at the temporary home, so the
      // unit file is written there and not in the real account.
      auto executor = platform_service::NativePlatformServiceExecutor::create(
          std::move(spec), manager_, platform_service::ServiceAccount{::geteuid(), home_});
      if (!executor) return std::unexpected(executor.error());
      return std::make_unique<platform_service::NativePlatformServiceExecutor>(
          std::move(*executor));
    };
    // Shares ownership of the fixture's own store instead of copying it, so setting `unavailable`
    // or resetting the key afterwards takes effect here as well.
    env.keys = std::shared_ptr<const ServiceRecordKeyStore>(keys_, keys_.get());
    // Reports success even when `creates` is false and nothing was stored. A caller that trusted
    // this result without loading the key again would go on without one.
    env.create_key = [this](const core::StationId&) -> std::expected<void, ManagedServiceError> {
      ++keys_->created;
      if (keys_->creates) keys_->key.emplace(std::array<std::uint8_t, 32>{42, 1, 2});
      return {};
    };
    // Each reading moves the time on by one second and leaves it in now_. After an operation, a
    // test can therefore express a stored time as now_ plus the few milliseconds the controller
    // added.
    env.clock = [this]() -> std::expected<std::int64_t, ManagedServiceError> {
      now_ += 1000;
      return now_;
    };
    return env;
  }

  std::filesystem::path state_folder() const { return config_root_ / "managed-service"; }
  std::filesystem::path record_path() const { return state_folder() / record_file_name(station_); }
  // Checks for the file before opening the store, so asking is harmless when the folder does not
  // exist. The signature is not verified here; tests that care call verify() themselves.
  std::optional<SignedServiceRecord> record() const {
    if (!std::filesystem::exists(record_path())) return std::nullopt;
    return SecureServiceStore::open(state_folder()).value().read_record(station_).value();
  }
  // A failed assertion here ends this helper but not the test that called it.
  void write_record(const SignedServiceRecord& record) const {
    ASSERT_TRUE(SecureServiceStore::open(state_folder()).value().write_record(record));
  }
  // The stored record moved along `states` under the current key, pid 4242 where running.
  void move_record(const std::vector<ServiceRecordState>& states) {
    // Requires an installed record and a stored key. The intermediate states exist in memory and
    // just the last one is written; with no states the record is written back as it was.
    auto current = record().value();
    for (const auto state : states) {
      now_ += 10;
      // The pid accompanies the running state and the error code the failed one; other states
      // carry neither.
      const auto pid =
          state == ServiceRecordState::Running ? std::optional<std::uint32_t>(4242) : std::nullopt;
      const auto error = state == ServiceRecordState::Failed
                             ? std::optional<std::string>("unclean_shutdown")
                             : std::nullopt;
      current = current.transition(*keys_->key, state, pid, error, now_).value();
    }
    write_record(current);
  }
  std::string record_bytes() const { return station::testing::read_text(record_path()); }

  std::filesystem::path unit_file() const {
    return home_ / ".config/systemd/user" / bs::systemd_unit_name(station_);
  }
  // Builds the definition apart from the controller, from the same executable, Station and parent
  // of the configuration folder. It serves as the expected content of the unit file.
  std::string rendered() const {
    return bs::BackgroundServiceSpec::create(bs::ServicePlatform::SystemdUserService, exe_,
                                             station_, config_root_.parent_path())
        .value()
        .definition()
        .contents;
  }
  void place_unit(std::string_view contents) const {
    std::filesystem::create_directories(unit_file().parent_path());
    station::testing::write_text(unit_file(), contents);
    ::chmod(unit_file().c_str(), 0600);
  }
  void set_manager_state(std::string_view state) const {
    station::testing::write_text(manager_dir_ / "state", state);
  }
  // The mark is an empty file and its presence alone counts. It stays in force until
  // clear_failures(), which knows the three verbs listed there and no others.
  void fail_verb(std::string_view verb) const {
    station::testing::write_text(manager_dir_ / ("fail-" + std::string(verb)), "");
  }
  void clear_failures() const {
    for (const auto* verb : {"daemon-reload", "enable", "disable"})
      std::filesystem::remove(manager_dir_ / ("fail-" + std::string(verb)));
  }
  // The manager's verbs so far ("show", "daemon-reload", …), cleared.
  std::vector<std::string> take_verbs() const {
    // Each line of the call log starts with an argument before the verb, which is read and
    // dropped. Reading consumes the log, so the next call returns just what happened since.
    std::vector<std::string> verbs;
    std::istringstream lines(station::testing::read_text(manager_dir_ / "calls"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string user, verb;
      words >> user >> verb;
      verbs.push_back(verb);
    }
    std::filesystem::remove(manager_dir_ / "calls");
    return verbs;
  }

  chat_runner::testing::TempFolder folder_;
  std::filesystem::path base_, home_, exe_, manager_dir_, manager_, config_root_;
  // A new random id per test, so keys kept in a store outside the temporary folder do not collide
  // between tests.
  core::StationId station_ = core::StationId::new_v4();
  LocalConfig config_;
  std::shared_ptr<MemoryKeyStore> keys_ = std::make_shared<MemoryKeyStore>();
  std::int64_t now_ = 1'700'000'000'000;
};

// A skip in SetUp also keeps the test body from running, so set_up() having been left out does no
// harm.
class ManagedStation : public ::testing::Test, public ManagedStationFiles {
 public:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the fake manager must belong to root";
    set_up();
  }
};

}  // namespace tarno::station::managed_service::controller_testing
