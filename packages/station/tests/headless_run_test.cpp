// The managed service's headless run against a real private folder, an in-memory record key, a
// scripted preparation and a scripted Station runtime.

#include "station/managed_service/headless_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <future>
#include <thread>

#include "reviewed_managed_config.hpp"
#include "station/config/config_file.hpp"
#include "station/managed_service/managed_config.hpp"
#include "station/managed_service/managed_config_file.hpp"
#include "station/managed_service/record_time.hpp"
#include "station/managed_service/secure_service_store.hpp"
#include "station/platform_service/executor.hpp"
#include "supervisor_fixture.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
using chat_runner::RunnerConfig;
using chat_runner::RunnerError;
using chat_runner::testing::run_async;
using chat_runner::testing::TempFolder;
using testing::FakeExecutor;
using Ending = FakeExecutor::Ending;
using Kind = ManagedServiceErrorKind;
using State = ServiceRecordState;
using RunResult = std::expected<void, ManagedServiceError>;

constexpr auto kTunnel = "wss://gateway.example/chat/runners/connect";

void put_run_file(const fs::path& path, std::string_view text, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

std::string run_file_contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::optional<Kind> run_error_kind(const auto& result) {
  return result ? std::nullopt : std::optional(result.error().kind);
}

class MemoryKeys final : public ServiceRecordKeyStore {
 public:
  std::optional<ServiceRecordKey> key;
  std::expected<std::optional<ServiceRecordKey>, ManagedServiceError> load(
      const core::StationId&) const override {
    return key;
  }
};

// A runtime that tells the test it runs, then blocks until the process is killed.
class SignallingExecutor final : public StationRuntimeExecutor {
 public:
  explicit SignallingExecutor(int fd) : fd_(fd) {}
  std::expected<void, RunnerError> run(RunnerConfig, runtime::CancellationToken) override {
    const char one = 1;
    if (::write(fd_, &one, 1) != 1) ::_exit(5);
    for (;;) ::pause();
  }

 private:
  int fd_;
};

// Members are public so that the refusal cases below can change them.
class HeadlessRun : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "bin");
    put_run_file(dir_ / "bin" / "tarno-chat", "#!/bin/sh\nexit 0\n", 0755);
    executable_ = fs::canonical(dir_ / "bin" / "tarno-chat");
    config_folder_ = dir_ / "tarno-chat";
    state_folder_ = config_folder_ / "managed-service";

    config_ = station::testing::reviewed_managed_config(station_, " owner ", dir_ / "work");
    ASSERT_TRUE(save_config(config_folder_, config_));
    ::chmod(config_folder_.c_str(), 0700);
    keys_->key.emplace(std::array<std::uint8_t, 32>{9, 8, 7});
    install();
  }

  // The record as an install leaves it for this configuration and executable.
  void install(State state = State::Installed, std::optional<std::uint32_t> pid = std::nullopt,
               std::optional<std::string> error_code = std::nullopt) {
    const auto made = installed_record(state, pid, std::move(error_code));
    ASSERT_TRUE(made);
    ASSERT_TRUE(store().write_record(*made));
  }
  std::optional<SignedServiceRecord> installed_record(State state, std::optional<std::uint32_t> pid,
                                                      std::optional<std::string> error_code) {
    const auto spec = background_service::BackgroundServiceSpec::create(
                          platform_service::kServedPlatform, executable_, station_,
                          config_folder_.parent_path())
                          .value();
    const auto receipt = spec.issue_receipt().value();
    const auto binding = validate_managed_config(config_, station_);
    EXPECT_TRUE(binding) << binding.error().text();
    if (!binding) return std::nullopt;
    ServiceRecordBody body;
    body.station_id = station_;
    body.platform = receipt.platform;
    body.owner_binding_hash = keyed_hash(*keys_->key, kOwnerLabel, binding->owner_text).value();
    body.config_hash = binding->config_hash;
    body.origin_hash = binding->origin_hash;
    body.receipt_hash = receipt_hash(receipt).value();
    body.executable_hash = receipt.executable_hash;
    body.definition_hash = receipt.definition_hash;
    body.state = state;
    body.pid = pid;
    body.error_code = std::move(error_code);
    body.updated_at_ms = 1000;
    return SignedServiceRecord::sign(*keys_->key, body).value();
  }

  SecureServiceStore store() const { return SecureServiceStore::open(state_folder_).value(); }
  SignedServiceRecord record() const {
    auto stored = store().read_record(station_).value().value();
    EXPECT_TRUE(stored.verify(*keys_->key));
    return stored;
  }
  fs::path record_path() const { return state_folder_ / record_file_name(station_); }
  fs::path lease_path() const { return state_folder_ / lease_file_name(station_); }
  std::string lease_text(std::uint32_t pid, std::string_view state) const {
    return R"({"station_id":")" + station_.to_string() + R"(","pid":)" + std::to_string(pid) +
           R"(,"state":")" + std::string(state) + R"(","updated_at_ms":)";
  }
  bool lease_says(std::uint32_t pid, std::string_view state) const {
    return run_file_contents(lease_path()).starts_with(lease_text(pid, state));
  }

  HeadlessRunHooks hooks() {
    HeadlessRunHooks hooks;
    hooks.config_folder = [this] {
      return no_config_folder_ ? std::nullopt : std::optional(config_folder_);
    };
    hooks.executable = [this]() -> std::expected<fs::path, std::error_code> {
      return executable_;
    };
    hooks.keys = keys_;
    hooks.prepare = [this](const fs::path& folder, const LocalConfig& config,
                           const core::StationId& station)
        -> std::expected<RunnerConfig, RunnerError> {
      ++prepared_;
      EXPECT_EQ(folder, config_folder_);
      EXPECT_EQ(config, config_);
      EXPECT_EQ(station, station_);
      if (on_prepare_) on_prepare_();
      if (prepare_fails_) return std::unexpected(RunnerError{"no credential"});
      RunnerConfig runner;
      runner.tunnel_url = kTunnel;
      return runner;
    };
    hooks.supervisor = [this] {
      return StationSupervisor(executor_, refusing_owner_reviews(), true, SupervisorHooks{});
    };
    hooks.record_compared = [this] {
      if (on_record_compared_) on_record_compared_();
    };
    return hooks;
  }

  RunResult run_now() { return run_async(run_native_service(station_, shutdown_, hooks())); }
  // Runs on a thread of its own; `act` runs once the runtime runs.
  RunResult run_until(const std::function<void()>& act) {
    RunResult result;
    std::thread headless([&] { result = run_now(); });
    executor_->wait_running();
    act();
    headless.join();
    return result;
  }

  TempFolder dir_;
  core::StationId station_ = core::StationId::new_v4();
  fs::path executable_;
  fs::path config_folder_;
  bool no_config_folder_ = false;
  fs::path state_folder_;
  LocalConfig config_;
  std::shared_ptr<MemoryKeys> keys_ = std::make_shared<MemoryKeys>();
  std::shared_ptr<FakeExecutor> executor_ = std::make_shared<FakeExecutor>();
  std::atomic<int> prepared_{0};
  std::function<void()> on_prepare_;
  std::function<void()> on_record_compared_;
  bool prepare_fails_ = false;
  runtime::CancellationToken shutdown_;
};

TEST_F(HeadlessRun, RecordsRunningWhileItRunsAndStoppedWhenCancelled) {
  const auto me = static_cast<std::uint32_t>(::getpid());
  const auto result = run_until([&] {
    const auto running = record();
    EXPECT_EQ(running.body.state, State::Running);
    EXPECT_EQ(running.body.pid, me);
    EXPECT_EQ(running.body.revision, 3u);  // installed -> starting -> running
    EXPECT_TRUE(lease_says(me, "active"));
    shutdown_.cancel();
  });
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(executor_->runs(), std::vector<std::string>{kTunnel});
  EXPECT_EQ(executor_->thread_names(), std::vector<std::string>{"tarno-station"});
  const auto stopped = record();
  EXPECT_EQ(stopped.body.state, State::Stopped);
  EXPECT_EQ(stopped.body.pid, std::nullopt);
  EXPECT_EQ(stopped.body.revision, 4u);
  EXPECT_TRUE(lease_says(me, "released"));
}

// The controller writes the record without the lease: here a removal that ended failed while
// the service still ran. The run's last write, stopped or failed, does not go over it.
TEST_F(HeadlessRun, TheLastWriteLeavesARecordTheControllerWroteMeanwhile) {
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled);
    install();
    std::optional<SignedServiceRecord> controllers;
    const auto result = run_until([&] {
      install(State::Failed, std::nullopt, "platform_remove_failed");
      controllers = record();
      if (cancelled)
        shutdown_.cancel();
      else
        executor_->cue(Ending::Fail);
    });
    EXPECT_EQ(run_error_kind(result), Kind::IllegalRecordTransition);
    EXPECT_EQ(record(), controllers);
    shutdown_ = runtime::CancellationToken();
  }
}

// The controller's write lands between the run's check that the record is still its own and
// the run's write over it. It is not lost: it waits for the run's write and comes after it.
TEST_F(HeadlessRun, AControllerWriteBetweenTheRunsCheckAndItsWriteIsNotLost) {
  const auto controllers = installed_record(State::Failed, std::nullopt, "platform_remove_failed");
  ASSERT_TRUE(controllers);
  std::atomic<bool> armed{false};
  std::future<bool> controller;
  on_record_compared_ = [&] {
    if (!armed.exchange(false)) return;
    controller = std::async(std::launch::async,
                            [&] { return store().write_record(*controllers).has_value(); });
    // Time for the write to land before the run's, unless it has to wait for the run.
    (void)controller.wait_for(std::chrono::milliseconds(500));
  };
  const auto result = run_until([&] {
    armed = true;  // the run's next write is its last one, stopped
    shutdown_.cancel();
  });
  ASSERT_TRUE(controller.valid());
  EXPECT_TRUE(controller.get());
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(record(), *controllers);
}

TEST_F(HeadlessRun, AStopRequestedBeforeTheStartStillStartsThenStopsAndCanRunAgain) {
  shutdown_.cancel();
  ASSERT_TRUE(run_now());
  EXPECT_EQ(record().body.state, State::Stopped);
  EXPECT_EQ(record().body.revision, 4u);
  // Stopped starts again: stopped -> starting -> running -> stopped.
  ASSERT_TRUE(run_now());
  EXPECT_EQ(record().body.state, State::Stopped);
  EXPECT_EQ(record().body.revision, 7u);
  EXPECT_TRUE(lease_says(static_cast<std::uint32_t>(::getpid()), "released"));
}

TEST_F(HeadlessRun, ARuntimeThatEndsByItselfRecordsFailedAndKeepsTheLeaseActive) {
  for (const auto ending : {Ending::Fail, Ending::Return, Ending::Throw}) {
    SCOPED_TRACE(static_cast<int>(ending));
    install();
    executor_->cue(ending, "secret detail");
    EXPECT_EQ(run_error_kind(run_now()), Kind::RunnerRuntimeFailed);
    const auto failed = record();
    EXPECT_EQ(failed.body.state, State::Failed);
    EXPECT_EQ(failed.body.error_code, "runner_runtime_failed");
    EXPECT_TRUE(lease_says(static_cast<std::uint32_t>(::getpid()), "active"));
    // Failed is not run again until a repair; nothing is written.
    const auto before = run_file_contents(record_path());
    EXPECT_EQ(run_error_kind(run_now()), Kind::ServiceNotRunnable);
    EXPECT_EQ(run_file_contents(record_path()), before);
  }
}

TEST_F(HeadlessRun, APreparationThatFailsRecordsCredentialValidationFailed) {
  prepare_fails_ = true;
  EXPECT_EQ(run_error_kind(run_now()), Kind::RunnerPreparationFailed);
  EXPECT_EQ(record().body.state, State::Failed);
  EXPECT_EQ(record().body.error_code, "credential_validation_failed");
  EXPECT_TRUE(executor_->runs().empty());
}

TEST_F(HeadlessRun, ASecondInstanceIsRefusedAndWritesNothing) {
  const auto result = run_until([&] {
    const auto record_before = run_file_contents(record_path());
    const auto lease_before = run_file_contents(lease_path());
    EXPECT_EQ(run_error_kind(run_async(run_native_service(station_, runtime::CancellationToken(),
                                                   hooks()))),
              Kind::ServiceAlreadyRunning);
    EXPECT_EQ(run_file_contents(record_path()), record_before);
    EXPECT_EQ(run_file_contents(lease_path()), lease_before);
    shutdown_.cancel();
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(executor_->runs().size(), 1u);
  EXPECT_EQ(prepared_.load(), 1);
}

TEST_F(HeadlessRun, AHolderThatDiedLeadsToAnUncleanShutdownThenANormalStart) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    auto hooks = this->hooks();
    const int fd = ready[1];
    hooks.supervisor = [fd] {
      return StationSupervisor(std::make_shared<SignallingExecutor>(fd), refusing_owner_reviews(),
                               true, SupervisorHooks{});
    };
    (void)run_async(run_native_service(station_, runtime::CancellationToken(), hooks));
    ::_exit(3);
  }
  ::close(ready[1]);
  char one = 0;
  const bool running = ::read(ready[0], &one, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(running) << "the child never ran its Station";
  const auto dead = static_cast<std::uint32_t>(child);
  EXPECT_EQ(record().body.state, State::Running);
  EXPECT_EQ(record().body.pid, dead);
  EXPECT_TRUE(lease_says(dead, "active"));

  std::optional<SignedServiceRecord> before_start;
  on_prepare_ = [&] { before_start = record(); };
  const auto result = run_until([&] {
    EXPECT_EQ(record().body.state, State::Running);
    EXPECT_EQ(record().body.pid, static_cast<std::uint32_t>(::getpid()));
    shutdown_.cancel();
  });
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_TRUE(before_start);
  EXPECT_EQ(before_start->body.state, State::Failed);
  EXPECT_EQ(before_start->body.error_code, "unclean_shutdown");
  EXPECT_EQ(record().body.state, State::Stopped);
  // failed -> starting -> running -> stopped after the dead run's four records.
  EXPECT_EQ(record().body.revision, 7u);
}

TEST_F(HeadlessRun, AnUncleanShutdownWhosePreparationFailsKeepsItsCode) {
  install(State::Running, 4242);
  put_run_file(lease_path(), lease_text(4242, "active") + "5}");
  prepare_fails_ = true;
  EXPECT_EQ(run_error_kind(run_now()), Kind::RunnerPreparationFailed);
  EXPECT_EQ(record().body.error_code, "unclean_shutdown");
}

TEST_F(HeadlessRun, ARunningRecordWithoutADeadHolderIsNotRunnable) {
  const auto me = static_cast<std::uint32_t>(::getpid());
  for (const auto& lease : {std::optional<std::string>(),
                            std::optional(lease_text(4242, "released") + "5}"),
                            std::optional(lease_text(me, "active") + "5}")}) {
    install(State::Running, 4242);
    std::error_code ignored;
    fs::remove(lease_path(), ignored);
    if (lease) put_run_file(lease_path(), *lease);
    const auto before = run_file_contents(record_path());
    EXPECT_EQ(run_error_kind(run_now()), Kind::ServiceNotRunnable) << lease.value_or("no lease");
    EXPECT_EQ(run_file_contents(record_path()), before);
  }
  EXPECT_EQ(prepared_.load(), 0);
}

TEST_F(HeadlessRun, AnInterruptedStartIsRecordedAndRefusedWithoutTakingTheLease) {
  install(State::Starting);
  EXPECT_EQ(run_error_kind(run_now()), Kind::ServiceNotRunnable);
  EXPECT_EQ(record().body.state, State::Failed);
  EXPECT_EQ(record().body.error_code, "interrupted_start");
  EXPECT_FALSE(fs::exists(lease_path()));
  EXPECT_EQ(prepared_.load(), 0);
}

// Each refusal comes before anything starts: the record is left as it was, no lease is taken,
// nothing is prepared or run.
struct RefusalCase {
  const char* name;
  std::function<void(HeadlessRun&)> change;
  Kind expected;
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class HeadlessRunRefusal : public HeadlessRun, public ::testing::WithParamInterface<RefusalCase> {
 public:
  static void tamper(HeadlessRun& run, auto change) {
    auto stored = run.record();
    change(stored.body);  // the tag stays the old body's
    put_run_file(run.record_path(), record_text(stored).value());
  }
  static void save(HeadlessRun& run, auto change) {
    change(run.config_);
    ASSERT_TRUE(save_config(run.config_folder_, run.config_));
  }
};

TEST_P(HeadlessRunRefusal, ComesBeforeAnythingStarts) {
  GetParam().change(*this);
  const auto before = fs::exists(record_path()) ? run_file_contents(record_path()) : std::string();
  EXPECT_EQ(run_error_kind(run_now()), GetParam().expected);
  EXPECT_EQ(fs::exists(record_path()) ? run_file_contents(record_path()) : std::string(), before);
  EXPECT_FALSE(fs::exists(lease_path()));
  EXPECT_EQ(prepared_.load(), 0);
  EXPECT_TRUE(executor_->runs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessRunRefusal,
    ::testing::Values(
        RefusalCase{"tampered state",
                    [](HeadlessRun& r) {
                      HeadlessRunRefusal::tamper(r, [](auto& b) { b.state = State::Stopped; });
                    },
                    Kind::RecordAuthenticationFailed},
        RefusalCase{"tampered revision",
                    [](HeadlessRun& r) {
                      HeadlessRunRefusal::tamper(r, [](auto& b) { b.revision += 1; });
                    },
                    Kind::RecordAuthenticationFailed},
        RefusalCase{"another key",
                    [](HeadlessRun& r) {
                      r.keys_->key.emplace(std::array<std::uint8_t, 32>{1});
                    },
                    Kind::RecordAuthenticationFailed},
        RefusalCase{"no key", [](HeadlessRun& r) { r.keys_->key.reset(); },
                    Kind::RecordKeyMissing},
        RefusalCase{"no record", [](HeadlessRun& r) { fs::remove(r.record_path()); },
                    Kind::ServiceRecordMissing},
        RefusalCase{"no managed-service folder",
                    [](HeadlessRun& r) { fs::remove_all(r.state_folder_); },
                    Kind::ServiceRecordMissing},
        RefusalCase{"no configuration folder",
                    [](HeadlessRun& r) { r.no_config_folder_ = true; },
                    Kind::ConfigDirectoryUnavailable},
        RefusalCase{"owner changed",
                    [](HeadlessRun& r) {
                      HeadlessRunRefusal::save(r, [](auto& c) { c.owner_user_id = "owner"; });
                    },
                    Kind::OwnerBindingMismatch},
        RefusalCase{"configuration changed",
                    [](HeadlessRun& r) {
                      HeadlessRunRefusal::save(r, [](auto& c) { c.config_revision = 4; });
                    },
                    Kind::ReceiptCommitmentMismatch},
        RefusalCase{"executable changed",
                    [](HeadlessRun& r) { put_run_file(r.executable_, "#!/bin/sh\nexit 1\n", 0755); },
                    Kind::ReceiptCommitmentMismatch},
        RefusalCase{"configuration of another Station",
                    [](HeadlessRun& r) {
                      HeadlessRunRefusal::save(r, [](auto& c) {
                        c.runner_id = core::StationId::new_v4().to_string();
                      });
                    },
                    Kind::StationMismatch},
        RefusalCase{"failed", [](HeadlessRun& r) { r.install(State::Failed, {}, "unclean_shutdown"); },
                    Kind::ServiceNotRunnable},
        RefusalCase{"authorized", [](HeadlessRun& r) { r.install(State::Authorized); },
                    Kind::ServiceNotRunnable},
        RefusalCase{"repairing", [](HeadlessRun& r) { r.install(State::Repairing); },
                    Kind::ServiceNotRunnable},
        RefusalCase{"removing", [](HeadlessRun& r) { r.install(State::Removing); },
                    Kind::ServiceNotRunnable},
        RefusalCase{"removed", [](HeadlessRun& r) { r.install(State::Removed); },
                    Kind::ServiceNotRunnable}),
    [](const auto& info) {
      std::string name;
      for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// --- read_managed_config ----------------------------------------------------------------

class ManagedConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_ / "tarno-chat";
    LocalConfig config;
    config.version = 8;
    config.config_revision = 5;
    ASSERT_TRUE(save_config(folder_, config));
    ::chmod(folder_.c_str(), 0700);
  }
  fs::path file() const { return folder_ / "config.json"; }

  TempFolder dir_;
  fs::path folder_;
};

TEST_F(ManagedConfigFile, ReadsAPrivateFileUpToItsBound) {
  EXPECT_EQ(read_managed_config(folder_).value().config_revision, 5u);
  // Padded through a key the reader skips.
  const auto sized = [](std::size_t size) {
    const std::string head = R"({"version":8,"config_revision":5,"padding":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  put_run_file(file(), sized(kMaxManagedConfigBytes));
  EXPECT_EQ(read_managed_config(folder_).value().config_revision, 5u);
  put_run_file(file(), sized(kMaxManagedConfigBytes + 1));
  EXPECT_EQ(run_error_kind(read_managed_config(folder_)), Kind::InvalidLocalConfiguration);
}

TEST_F(ManagedConfigFile, RefusesWhatOthersCouldHaveWritten) {
  const auto refused = [&](const char* what, const fs::path& path, Kind expected) {
    EXPECT_EQ(run_error_kind(read_managed_config(path)), expected) << what;
  };
  ::chmod(file().c_str(), 0640);
  refused("group may read the file", folder_, Kind::UnsafeLocalFile);
  ::chmod(file().c_str(), 0600);
  ::chmod(folder_.c_str(), 0777);
  refused("others may write the folder", folder_, Kind::UnsafeLocalFile);
  ::chmod(folder_.c_str(), 0700);
  fs::create_symlink(folder_, dir_ / "linked");
  refused("folder is a link", dir_ / "linked", Kind::UnsafeLocalFile);
  refused("relative path", "tarno-chat", Kind::UnsafeLocalFile);
  refused("a file, not a folder", file(), Kind::UnsafeLocalFile);
  put_run_file(file(), "{");
  refused("not JSON", folder_, Kind::Json);
  fs::remove(file());
  refused("no file", folder_, Kind::Io);
  EXPECT_TRUE(fs::exists(dir_ / "linked"));
}

}  // namespace
}  // namespace tarno::station::managed_service
