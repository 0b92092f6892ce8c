/*
 * Drives a real StationSupervisor against scripted collaborators. The fixture wires the
 * supervisor's hooks to its own coroutines, which record their arguments and answer from fields
 * the test sets, while the fake executor blocks in each run until it is cancelled or cued.
 * Published statuses go to the log. A test sets the scripts, triggers an operation, waits on the
 * log, the executor or a hold, and then reads the records. Scripts have to be in place before the
 * operation that reads them, unless a hold keeps it waiting.
 */
#pragma once

// The supervisor under test: a scripted Station runtime (runs until cancelled, or ends on cue),
// a scripted service, the published statuses in order, and a configuration folder of its own.

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "async_run.hpp"
#include "runtime/notify.hpp"
#include "station/config/config_file.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "status_log.hpp"
#include "temp_folder.hpp"

namespace tarno::station::testing {

namespace fs = std::filesystem;
using chat_runner::RunnerConfig;
using chat_runner::testing::run_async;

// Upper bound for the waits below. Each returns as soon as its condition holds, so only a failing
// test spends the full 20 seconds.
constexpr auto kPatience = std::chrono::seconds(20);

// run() blocks its calling thread while the test steers it from another one. mutex_ guards all the
// fields, and one condition variable serves both directions, so a waiter rechecks its own
// predicate after a wake-up.
class FakeExecutor final : public StationRuntimeExecutor {
 public:
  enum class Ending { Return, Fail, Throw };

  std::expected<void, RunnerError> run(RunnerConfig config,
                                       runtime::CancellationToken cancel) override {
    // Registered before mutex_ is taken below, so a callback that fires at once on this thread
    // cannot deadlock. Taking the mutex inside it keeps the wake-up from slipping in between the
    // predicate check and the wait.
    auto woken = cancel.on_cancel([this] {
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    });
    // Linux thread names hold at most 15 characters and the terminating null.
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    std::unique_lock lock(mutex_);
    // The run is recorded before it blocks, so wait_runs(1) returns while the first run is still
    // going.
    runs_.push_back(config.tunnel_url);
    thread_names_.emplace_back(name);
    ++running_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return cancel.is_cancelled() || cue_.has_value(); });
    --running_;
    // Cancellation wins over a cue that is also set, and that cue then stays queued for the next
    // run. Otherwise the exchange uses the cue up, so one cue() ends one run: after
    // cue(Ending::Fail) the following run blocks again.
    const auto ending =
        cancel.is_cancelled() ? when_cancelled_ : *std::exchange(cue_, std::nullopt);
    // The exception leaves run() itself, with the mutex unlocked by unwinding, whereas Fail
    // reports through the returned expected.
    if (ending == Ending::Throw) throw std::runtime_error("runtime fault");
    if (ending == Ending::Fail) return std::unexpected(RunnerError{failure_});
    return {};
  }

  // Ends the current run (or the next one, at once) without cancellation.
  void cue(Ending ending, std::string failure = "tunnel refused") {
    std::lock_guard lock(mutex_);
    cue_ = ending;
    // failure_ is shared with when_cancelled(), so the later of the two calls decides the text of
    // a Fail ending.
    failure_ = std::move(failure);
    changed_.notify_all();
  }
  // Applies to runs that end by cancellation and, unlike a cue, stays in force for later ones.
  void when_cancelled(Ending ending, std::string failure = "cancelled with an error") {
    std::lock_guard lock(mutex_);
    when_cancelled_ = ending;
    failure_ = std::move(failure);
  }
  // Looks at runs in progress: a run that a queued cue ends at once may be over before this
  // checks, while wait_runs() still counts it.
  void wait_running() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return running_ > 0; }))
      ADD_FAILURE() << "the runtime never ran";
  }
  // The runtime's thread enters a run after On is published.
  void wait_runs(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return runs_.size() >= count; }))
      ADD_FAILURE() << "the runtime ran " << runs_.size() << " times, not " << count;
  }
  std::vector<std::string> runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  std::vector<std::string> thread_names() {
    std::lock_guard lock(mutex_);
    return thread_names_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Ending> cue_;
  Ending when_cancelled_ = Ending::Return;
  std::string failure_;
  int running_ = 0;
  std::vector<std::string> runs_;
  std::vector<std::string> thread_names_;
};

// Keeps a scripted call waiting until the test lets it go, so that something can happen while
// an operation is in flight. One waiter at a time.
class Hold {
 public:
  boost::asio::awaitable<void> pass() {
    {
      // The lock's scope closes before the co_await, since a mutex held while the coroutine is
      // suspended would block wait_entered() and might be unlocked on another thread.
      std::lock_guard lock(mutex_);
      ++entered_;
      changed_.notify_all();
    }
    co_await released_.notified();
  }
  // entered_ is never reset, so the count covers the hold's whole life: the second held call is
  // awaited with wait_entered(2).
  void wait_entered(int count = 1) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return entered_ >= count; }))
      ADD_FAILURE() << "the held call was never made";
  }
  // Lets the waiting call (or the next one) go on.
  void release() { released_.notify_one(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  runtime::Notify released_;
};

// The counter is mutable because cancel_pending() is const, and atomic so that a test can read it
// while another thread counts.
class CountingReviews final : public OwnerReviews {
 public:
  std::shared_ptr<const chat_runner::policy::ApprovalSink> approvals() const override {
    return std::make_shared<chat_runner::policy::HeadlessApprovals>();
  }
  void cancel_pending() const override { ++cancelled; }
  mutable std::atomic<int> cancelled{0};
};

// The service as the supervisor sees it: scripted answers, the calls made recorded.
class FakeService final : public StationServiceCalls {
 public:
  AccountIdentity account_identity{"owner-1", "org-1"};
  std::optional<ServiceCallError> account_error;
  std::vector<OrganisationMember> members;
  std::optional<ServiceCallError> members_error;
  std::vector<RolloutFlag> flags;
  std::vector<std::string> calls;

  ServiceCall<std::vector<RolloutFlag>> feature_flags() override {
    calls.push_back("flags");
    co_return flags;
  }
  ServiceCall<std::vector<RegisteredRunner>> list_runners() override {
    calls.push_back("list runners");
    co_return std::vector<RegisteredRunner>{};
  }
  ServiceCall<void> rename_runner(std::string, std::string) override {
    return unscripted("rename");
  }
  std::optional<IssuedPairing> issued;
  ServiceCall<IssuedPairing> create_pairing(std::string, std::optional<std::string>,
                                            std::uint16_t) override {
    calls.push_back("create pairing");
    // The attempt is already recorded at this point, so a test can check for it even when it
    // scripted no pairing.
    if (!issued) co_return std::unexpected(ServiceCallError{true, "not scripted"});
    co_return *issued;
  }
  ServiceCall<void> confirm_pairing(std::string, std::string, IntendedStation) override {
    calls.push_back("confirm pairing");
    co_return std::expected<void, ServiceCallError>{};
  }
  std::string gateway_origin = "wss://gateway.example";
  std::optional<ServiceCallError> gateway_error;
  ServiceCall<std::string> realtime_ws_url() override {
    calls.push_back("gateway");
    if (gateway_error) co_return std::unexpected(*gateway_error);
    co_return gateway_origin;
  }
  std::shared_ptr<Hold> account_hold;  // the account lookup waits for it
  ServiceCall<AccountIdentity> account() override {
    calls.push_back("account");
    // The call is recorded before the hold and the answer is read after it, so a test can still
    // change account_error or account_identity while the lookup waits.
    if (account_hold) co_await account_hold->pass();
    if (account_error) co_return std::unexpected(*account_error);
    co_return account_identity;
  }
  ServiceCall<std::vector<OrganisationMember>> list_members() override {
    calls.push_back("members");
    if (members_error) co_return std::unexpected(*members_error);
    co_return members;
  }
  ServiceCall<void> get_station(std::string) override { return unscripted("get station"); }
  ServiceCall<void> update_station(std::string, StationRecordUpdate) override {
    return unscripted("update station");
  }
  ServiceCall<void> station_lifecycle(std::string, std::string) override {
    return unscripted("lifecycle");
  }
  ServiceCall<void> put_station_availability(std::string, json::Value) override {
    return unscripted("availability");
  }
  ServiceCall<std::vector<std::string>> list_chambers(std::string) override {
    calls.push_back("list chambers");
    co_return std::unexpected(ServiceCallError{true, "not scripted"});
  }
  ServiceCall<void> create_chamber(std::string, NewChamberRecord) override {
    return unscripted("create chamber");
  }
  ServiceCall<void> update_chamber(std::string, ChamberRecordUpdate) override {
    return unscripted("update chamber");
  }
  ServiceCall<void> delete_chamber(std::string) override { return unscripted("delete chamber"); }
  ServiceCall<std::vector<SharingGrant>> station_grants(std::string) override {
    return no_grants();
  }
  ServiceCall<void> put_station_grant(std::string, SharingGrantInput) override {
    return unscripted("grant");
  }
  ServiceCall<void> remove_station_grant(std::string, std::string) override {
    return unscripted("revoke");
  }
  ServiceCall<std::vector<SharingGrant>> chamber_grants(std::string) override {
    return no_grants();
  }
  ServiceCall<void> put_chamber_grant(std::string, SharingGrantInput) override {
    return unscripted("grant");
  }
  ServiceCall<void> remove_chamber_grant(std::string, std::string) override {
    return unscripted("revoke");
  }

 private:
  // A coroutine that takes the name by value, so the text lives in its own frame after the plain
  // override that called it has returned.
  ServiceCall<void> unscripted(std::string name) {
    calls.push_back(name);
    co_return std::unexpected(ServiceCallError{true, "not scripted"});
  }
  ServiceCall<std::vector<SharingGrant>> no_grants() {
    calls.push_back("grants");
    co_return std::unexpected(ServiceCallError{true, "not scripted"});
  }
};

class SupervisorFixture : public ::testing::Test {
 protected:
  explicit SupervisorFixture(bool managed = false) : managed_(managed) {}
  // Nothing may outlive the test's statuses and scripts.
  ~SupervisorFixture() override { (void)supervisor_.shutdown_and_join(); }

  // Every hook captures the fixture, so a supervisor made here must be finished before the fixture
  // goes. One that a test makes for itself shares the executor, the reviews and the log with
  // supervisor_, and the destructor shuts down only supervisor_. The return value is constructed
  // in place, without a move.
  StationSupervisor make_supervisor(bool managed) {
    SupervisorHooks hooks;
    hooks.config_folder = [this] { return std::optional<fs::path>(dir_.path()); };
    // The preparation calls are ignored. The plain lambda hands its arguments to a member
    // coroutine whose frame owns them, so nothing refers to the closure after a suspension.
    hooks.prepare = [this](LocalConfig config, StationPreparationCalls&, fs::path folder,
                           std::string owner) {
      return prepare(std::move(config), std::move(folder), std::move(owner));
    };
    hooks.synchronize = [this](StationControlPlaneCalls&, LocalConfig config) {
      return synchronize(std::move(config));
    };
    hooks.sandbox_runtime = [this](std::vector<fs::path> folders) {
      return sandbox(std::move(folders));
    };
    hooks.capability_health = [this](std::vector<std::string> origins) {
      return health(std::move(origins));
    };
    hooks.local_model_health = [this](LocalModelConfig model) {
      return model_health(std::move(model));
    };
    hooks.published = [this](const StationStatus& status) { log_.record(status); };
    return StationSupervisor(executor_, reviews_, managed, std::move(hooks));
  }

  RunnerConfig runner_config(std::string name = "wss://gateway.example/chat/runners/connect") {
    RunnerConfig config;
    config.tunnel_url = std::move(name);
    return config;
  }

  Outcome<RunnerConfig> prepare(LocalConfig config, fs::path folder, std::string owner) {
    // The local copy of the pointer keeps the hold alive across the wait, and mutex_ is taken only
    // afterwards so that it is not held while suspended.
    if (const auto hold = prepare_hold_) co_await hold->pass();
    std::lock_guard lock(mutex_);
    if (prepare_saves_) {
      // The script edits `config` in place, so the changed version is both written to the folder
      // and recorded below.
      prepare_saves_(config);
      EXPECT_TRUE(save_config(folder, config));
    }
    prepared_.push_back(config);
    prepared_owners_.push_back(owner);
    if (prepare_error_) co_return std::unexpected(*prepare_error_);
    // The number tells preparations apart in the executor's runs(). Failed ones count too, as they
    // are recorded before the error is returned: if the first fails, the second yields "prepared
    // 2".
    co_return runner_config("prepared " + std::to_string(prepared_.size()));
  }
  Outcome<void> synchronize(LocalConfig config) {
    std::lock_guard lock(mutex_);
    synchronized_.push_back(config);
    if (sync_error_) co_return std::unexpected(*sync_error_);
    co_return std::expected<void, RunnerError>{};
  }
  Outcome<void> sandbox(std::vector<fs::path> folders) {
    sandbox_probes_.push_back(folders);
    if (sandbox_error_) co_return std::unexpected(*sandbox_error_);
    co_return std::expected<void, RunnerError>{};
  }
  Outcome<chat_runner::providers::LocalCapabilityHealth> health(std::vector<std::string> origins) {
    health_probes_.push_back(origins);
    co_return health_;
  }

  Outcome<chat_runner::providers::LocalCapabilityStatus> model_health(LocalModelConfig model) {
    model_probes_.push_back(std::move(model));
    co_return model_health_;
  }

  // What try_lock() returns is a temporary, dropped at the end of the expression, so asking does
  // not keep the lifecycle locked.
  bool lifecycle_free() { return supervisor_.lifecycle().try_lock().has_value(); }

  bool managed_;
  chat_runner::testing::TempFolder dir_;
  std::shared_ptr<FakeExecutor> executor_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<CountingReviews> reviews_ = std::make_shared<CountingReviews>();
  StatusLog log_;
  FakeService service_;
  std::mutex mutex_;
  std::vector<LocalConfig> prepared_;
  std::vector<std::string> prepared_owners_;
  std::optional<RunnerError> prepare_error_;
  std::function<void(LocalConfig&)> prepare_saves_;  // a change the preparation saves
  std::shared_ptr<Hold> prepare_hold_;               // the preparation waits for it
  std::vector<LocalConfig> synchronized_;
  std::optional<RunnerError> sync_error_;
  std::vector<std::vector<fs::path>> sandbox_probes_;
  std::optional<RunnerError> sandbox_error_;
  std::vector<std::vector<std::string>> health_probes_;
  chat_runner::providers::LocalCapabilityHealth health_;
  std::vector<LocalModelConfig> model_probes_;
  chat_runner::providers::LocalCapabilityStatus model_health_{"matches", true, 0};
  // Declared last because its initialiser reads managed_, executor_ and reviews_, which must be
  // constructed first, and because it is then destroyed before everything its hooks touch.
  StationSupervisor supervisor_ = make_supervisor(managed_);
};

inline StationStatus status_of(StationState state, std::optional<std::string> owner = std::nullopt,
                               std::optional<std::string> message = std::nullopt) {
  return StationStatus{std::move(owner), std::move(message), state};
}

// What a resume or an activation publishes for `owner`: started, stopped once the service was
// synchronised, and started again from the reloaded configuration.
inline std::vector<StationStatus> started_synchronised_and_restarted(const std::string& owner) {
  const std::string on(kStationOnMessage);
  // Six statuses, so on a freshly cleared log the count to wait for is 6. Only Off has no owner,
  // and only On carries a message.
  return {status_of(StationState::Starting, owner), status_of(StationState::On, owner, on),
          status_of(StationState::Stopping, owner), status_of(StationState::Off),
          status_of(StationState::Starting, owner), status_of(StationState::On, owner, on)};
}

}  // namespace tarno::station::testing
