// An operation belongs to the signed-in session it was started in. When that account signs out
// and another signs in while the operation is still in flight, it does nothing more: no service
// call, no stored configuration, no status and above all no runtime for the new session.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <future>

#include "station/supervisor/session_bound_calls.hpp"
#include "supervisor_fixture.hpp"

namespace tarno::station::testing {
namespace {

using S = StationState;

class SessionGenerationTest : public SupervisorFixture {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    config_.enabled = true;
    config_.activation_reviewed = true;
    config_.owner_user_id = "owner-A";
    config_.runner_id = core::StationId::new_v4().to_string();
    config_.chambers = {LocalChamber{.id = core::ChamberId::new_v4(),
                                     .name = "Work",
                                     .workspace_roots = {(dir_ / "work").string()},
                                     .capabilities = {"filesystem.read"}}};
    ASSERT_TRUE(save_config(dir_.path(), config_));
    supervisor_.clear_shutting_down();  // A's layout mounts
    service_.account_identity = {"owner-A", "org-1"};
  }
  void TearDown() override {
    // A call still held is let go first: its wait must not outlive the runtime it waits on.
    if (service_.account_hold) service_.account_hold->release();
    ops_.reset();
  }

  // Runs the operation on a runtime of its own; it was called (and so belongs to the session
  // current) before this is. On a strand, as the runtime's own tasks run: the operation races
  // its calls against the session's end.
  template <class T>
  std::future<std::expected<T, RunnerError>> begin(Outcome<T> operation) {
    auto promise = std::make_shared<std::promise<std::expected<T, RunnerError>>>();
    auto future = promise->get_future();
    boost::asio::co_spawn(
        boost::asio::make_strand(ops_->executor()),
        [](Outcome<T> op, auto done) -> boost::asio::awaitable<void> {
          done->set_value(co_await std::move(op));
        }(std::move(operation), promise),
        boost::asio::detached);
    return future;
  }
  template <class T>
  std::expected<T, RunnerError> finish(std::future<std::expected<T, RunnerError>>& pending) {
    EXPECT_EQ(pending.wait_for(kPatience), std::future_status::ready);
    return pending.get();
  }

  // A signs out (the layout's shutdown) and B signs in (the next layout mounts); the session's
  // calls now carry B's token and so answer for B.
  void switch_accounts() {
    ASSERT_TRUE(supervisor_.shutdown_and_join());
    supervisor_.clear_shutting_down();
    service_.account_identity = {"owner-B", "org-1"};
    log_.clear();
  }
  bool ran_for_anyone() {
    for (const auto& status : log_.all())
      if (status.state == S::On || status.state == S::Starting) return true;
    return !executor_->runs().empty();
  }

  LocalConfig config_;
  std::optional<runtime::Runtime> ops_{std::in_place, 2};
  std::atomic<bool> switched_{false};
};

TEST_F(SessionGenerationTest, AResumeInFlightNeverStartsTheStationForTheNextAccount) {
  prepare_hold_ = std::make_shared<Hold>();
  auto resumed = begin(supervisor_.resume_if_enabled(service_));
  prepare_hold_->wait_entered();  // past the owner check, preparing A's runner configuration

  switch_accounts();
  FakeService b;
  b.account_identity = {"owner-B", "org-1"};
  auto b_resumed = begin(supervisor_.resume_if_enabled(b));  // waits for the lifecycle lock
  prepare_hold_->release();

  EXPECT_FALSE(finish(resumed));
  EXPECT_EQ(finish(b_resumed).error().message,
            "the enabled Station belongs to another signed-in account");
  EXPECT_FALSE(ran_for_anyone()) << ::testing::PrintToString(log_.states());
  EXPECT_EQ(load_config(dir_.path()).value(), config_);
  EXPECT_TRUE(lifecycle_free());
}

TEST_F(SessionGenerationTest, AnActivationInFlightStoresAndStartsNothingForTheNextAccount) {
  ReviewedChamber chamber;
  chamber.id = core::ChamberId::new_v4();
  chamber.name = "Notes";
  chamber.workspace_roots = {dir_ / "work"};
  chamber.capabilities = {"filesystem.read", "filesystem.write"};
  service_.account_hold = std::make_shared<Hold>();
  auto activated = begin(supervisor_.activate(service_, "A's Station", {chamber}, {},
                                              LocalAvailability{}, LocalSharingMode::OnlyMe));
  service_.account_hold->wait_entered();  // under the lifecycle lock, asking who signed in
  const auto calls_before = service_.calls.size();

  switch_accounts();
  service_.account_hold->release();

  EXPECT_FALSE(finish(activated));
  EXPECT_EQ(service_.calls.size(), calls_before);  // no call after the account's answer
  EXPECT_FALSE(ran_for_anyone()) << ::testing::PrintToString(log_.states());
  EXPECT_EQ(load_config(dir_.path()).value(), config_);  // nothing stored
  EXPECT_TRUE(prepared_.empty());
  EXPECT_TRUE(lifecycle_free());

  // The new session's own operations run as usual.
  service_.account_hold.reset();
  config_.owner_user_id = "owner-B";
  ASSERT_TRUE(save_config(dir_.path(), config_));
  EXPECT_TRUE(run_async(supervisor_.resume_if_enabled(service_)));
  executor_->wait_runs(2);
  EXPECT_EQ(executor_->runs().size(), 2u);
}

// A's account lookup is stalled and never answers (here held, and never let go). A's sign-out
// ends the call with the session, so B's resume, asked for at once, is not held up behind it.
TEST_F(SessionGenerationTest, SignOutEndsAStalledCallSoTheNextResumeIsNotHeldUp) {
  service_.account_hold = std::make_shared<Hold>();
  auto resumed = begin(supervisor_.resume_if_enabled(service_));
  service_.account_hold->wait_entered();  // under the lifecycle lock, asking who signed in

  switch_accounts();
  FakeService b;
  b.account_identity = {"owner-B", "org-1"};
  auto b_resumed = begin(supervisor_.resume_if_enabled(b));

  // Far more than the moment it takes; the stalled call itself would wait for minutes.
  ASSERT_EQ(b_resumed.wait_for(kPatience), std::future_status::ready) << "B waits behind A";
  EXPECT_EQ(b_resumed.get().error().message,
            "the enabled Station belongs to another signed-in account");
  ASSERT_EQ(resumed.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(resumed.get().error().message, std::string("account lookup failed: ") + kSessionEnded);
  EXPECT_FALSE(ran_for_anyone()) << ::testing::PrintToString(log_.states());
  EXPECT_EQ(load_config(dir_.path()).value(), config_);
  EXPECT_TRUE(lifecycle_free());
}

// Sign-out and the next sign-in both land while a start is publishing Starting: the runtime is
// never started, and Off follows.
TEST_F(SessionGenerationTest, AStartWhoseSessionEndsWhileStartingNeverRuns) {
  SupervisorHooks hooks;
  hooks.config_folder = [this] { return std::optional<fs::path>(dir_.path()); };
  hooks.prepare = [this](LocalConfig config, StationPreparationCalls&, fs::path folder,
                         std::string owner) {
    return prepare(std::move(config), std::move(folder), std::move(owner));
  };
  hooks.synchronize = [this](StationControlPlaneCalls&, LocalConfig config) {
    return synchronize(std::move(config));
  };
  hooks.published = [this](const StationStatus& status) {
    log_.record(status);
    if (status.state == S::Starting && !switched_) {
      switched_ = true;
      (void)supervisor_.shutdown_and_join();
      supervisor_.clear_shutting_down();
    }
  };
  supervisor_ = StationSupervisor(executor_, reviews_, false, std::move(hooks));
  supervisor_.clear_shutting_down();

  EXPECT_EQ(run_async(supervisor_.resume_if_enabled(service_)).error().message,
            "authenticated Station lifecycle shut down while starting");
  EXPECT_TRUE(executor_->runs().empty());
  EXPECT_EQ(log_.all().back(), status_of(S::Off));
  EXPECT_EQ(std::ranges::count(log_.states(), S::On), 0);
  EXPECT_TRUE(lifecycle_free());
}

// An operation called after its session ended (a click that reached the page as it went away)
// is over before it begins.
TEST_F(SessionGenerationTest, AnOperationOfAnEndedSessionDoesNothing) {
  ASSERT_TRUE(supervisor_.shutdown_and_join());
  auto paused = supervisor_.deactivate();  // called in the ended session
  supervisor_.clear_shutting_down();
  log_.clear();
  EXPECT_FALSE(run_async(std::move(paused)));
  EXPECT_TRUE(load_config(dir_.path()).value().enabled);
  EXPECT_TRUE(log_.all().empty());
}

}  // namespace
}  // namespace tarno::station::testing
