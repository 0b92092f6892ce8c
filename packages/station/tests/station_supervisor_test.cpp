// The Station thread's lifecycle: what is published on start, on a runtime that ends by itself,
// on stop and on shutdown, and the headless managed run.
#include <thread>

#include "station/supervisor/supervisor_shared.hpp"
#include "supervisor_fixture.hpp"

namespace tarno::station::testing {
namespace {

using Ending = FakeExecutor::Ending;
using S = StationState;

const std::string kOn(kStationOnMessage);

// Calls start_locked and stop_locked directly, without the configuration load, owner check or
// preparation that a resume goes through, so each test sees just the thread's lifecycle and the
// statuses it causes.
class StationSupervisorTest : public SupervisorFixture {
 protected:
  std::expected<StationStatus, RunnerError> start(std::string owner = "owner-1") {
    return run_async(supervisor_.start_locked(std::move(owner), runner_config()));
  }
  std::expected<void, RunnerError> stop() { return run_async(supervisor_.stop_locked()); }
};

TEST_F(StationSupervisorTest, StartRunsTheRuntimeOnItsThreadAndStopEndsItOff) {
  auto receiver = supervisor_.subscribe();
  const auto on = start();
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ(*on, status_of(S::On, "owner-1", kOn));
  EXPECT_EQ(supervisor_.status(), *on);  // the returned status is the published one
  EXPECT_EQ(receiver.borrow_and_update(), *on);
  // start() can return before the new thread has entered the runtime, so the thread's name is read
  // only after this wait.
  executor_->wait_running();
  EXPECT_EQ(executor_->thread_names(), std::vector<std::string>{"tarno-station"});

  ASSERT_TRUE(stop());
  EXPECT_EQ(log_.wait_for(4),
            (std::vector<StationStatus>{status_of(S::Starting, "owner-1"), *on,
                                        status_of(S::Stopping, "owner-1"), status_of(S::Off)}));
  EXPECT_EQ(receiver.borrow_and_update(), status_of(S::Off));
  // One explicit stop, yet two refusals: a single stop refuses once even when idle, so the other
  // comes from elsewhere in the start-to-stop cycle. Keep that in mind before changing the count.
  EXPECT_EQ(reviews_->cancelled.load(), 2);  // pending reviews are refused on every stop
}

TEST_F(StationSupervisorTest, ARuntimeThatEndsByItselfNeedsAttention) {
  struct Case {
    bool managed;
    Ending ending;
    std::string message;
  };
  // A managed Station replaces the runtime's own failure text with a general one, while an in-app
  // Station shows it as it is. A plain return carries no text, so both give the same message.
  for (const auto& c : {Case{false, Ending::Fail, "tunnel refused"},
                        Case{true, Ending::Fail, "Station runtime failed"},
                        Case{false, Ending::Return, "Station runtime exited unexpectedly"},
                        Case{true, Ending::Return, "Station runtime exited unexpectedly"}}) {
    // Each case counts from an empty log: Starting, On and NeedsAttention make the three waited
    // for below, and the stop's Stopping makes the fourth.
    log_.clear();
    supervisor_ = make_supervisor(c.managed);
    ASSERT_TRUE(start());
    executor_->wait_running();
    executor_->cue(c.ending);
    EXPECT_EQ(log_.wait_for(3).back(), status_of(S::NeedsAttention, "owner-1", c.message))
        << c.message << (c.managed ? " (managed)" : "");
    // The ended thread is joined; it published its end already, so the status stays Stopping.
    ASSERT_TRUE(stop());
    EXPECT_EQ(log_.all().size(), 4u);
    EXPECT_EQ(log_.all().back(), status_of(S::Stopping, "owner-1"));
  }
}

// Without the start's gate the thread's NeedsAttention could land before On and be covered.
TEST_F(StationSupervisorTest, ARuntimeThatFailsAtOnceIsNeverShownOn) {
  // Cued before the start, so the failure is already waiting when the thread enters the runtime.
  // start() still succeeds; the failure arrives as the third status and has to be the one that
  // stays.
  executor_->cue(Ending::Fail);
  ASSERT_TRUE(start());
  EXPECT_EQ(log_.wait_for(3).back(), status_of(S::NeedsAttention, "owner-1", "tunnel refused"));
  EXPECT_EQ(supervisor_.status().state, S::NeedsAttention);
}

// Once cancellation was asked for, a failure on the way out counts as a normal end: the stop
// succeeds and Off is published, not NeedsAttention. A throw is treated differently, as the panic
// tests show.
TEST_F(StationSupervisorTest, ACancelledRuntimeThatAlsoFailedEndsOff) {
  executor_->when_cancelled(Ending::Fail);
  ASSERT_TRUE(start());
  ASSERT_TRUE(stop());
  EXPECT_EQ(log_.wait_for(4).back(), status_of(S::Off));
}

TEST_F(StationSupervisorTest, ASecondStartStopsTheFirst) {
  ASSERT_TRUE(start("owner-1"));
  ASSERT_TRUE(start("owner-2"));
  // The second start sees the first runtime through to Off before it publishes its own Starting,
  // so statuses of the two owners never interleave.
  EXPECT_EQ(log_.wait_for(6),
            (std::vector<StationStatus>{
                status_of(S::Starting, "owner-1"), status_of(S::On, "owner-1", kOn),
                status_of(S::Stopping, "owner-1"), status_of(S::Off),
                status_of(S::Starting, "owner-2"), status_of(S::On, "owner-2", kOn)}));
}

TEST_F(StationSupervisorTest, StopWithNothingRunningPublishesNothingButRefusesReviews) {
  ASSERT_TRUE(stop());
  EXPECT_TRUE(log_.all().empty());
  EXPECT_EQ(reviews_->cancelled.load(), 1);
}

TEST_F(StationSupervisorTest, AThreadThatPanicsWhileStoppingFailsTheStop) {
  executor_->when_cancelled(Ending::Throw);
  ASSERT_TRUE(start());
  // The panic surfaces when the thread is joined. The thread that would have published Off died
  // first, so the status is left at Stopping.
  EXPECT_EQ(stop().error().message, "Station thread panicked");
  EXPECT_EQ(supervisor_.status(), status_of(S::Stopping, "owner-1"));

  executor_->when_cancelled(Ending::Throw);
  // This start works only if the failed stop let go of the dead thread. The second half then takes
  // the shutdown path, which has its own message and likewise publishes no Off after a panic.
  ASSERT_TRUE(start());
  EXPECT_EQ(supervisor_.shutdown_and_join().error().message,
            "Station thread panicked during identity shutdown");
  EXPECT_EQ(supervisor_.status(), status_of(S::Stopping, "owner-1"));
}

TEST_F(StationSupervisorTest, AThreadThatPanicsByItselfNeedsAttention) {
  ASSERT_TRUE(start());
  executor_->wait_running();
  executor_->cue(Ending::Throw);
  EXPECT_EQ(log_.wait_for(3).back(),
            status_of(S::NeedsAttention, "owner-1", "Station thread panicked"));
  // The panic is reported twice, as a status when it happens and as an error from the stop that
  // joins the thread. A runtime that merely failed leaves its later stop successful.
  EXPECT_EQ(stop().error().message, "Station thread panicked");
}

TEST_F(StationSupervisorTest, ShutdownJoinsAndRefusesStartsUntilCleared) {
  ASSERT_TRUE(start());
  executor_->wait_running();
  ASSERT_TRUE(supervisor_.shutdown_and_join());
  const auto statuses = log_.all();
  // Five is Starting, On, Stopping, Stopping, Off; it becomes six when the thread's own Off lands
  // in between.
  ASSERT_GE(statuses.size(), 5u);
  // Stopping twice; the thread's own Off may come between them and the final Off.
  EXPECT_EQ(std::ranges::count(statuses, status_of(S::Stopping, "owner-1")), 2);
  EXPECT_EQ(statuses.back(), status_of(S::Off));
  EXPECT_EQ(supervisor_.status(), status_of(S::Off));

  log_.clear();
  // The refusal comes before anything is published, so a rejected start never shows Starting. The
  // shutdown state lasts until clear_shutting_down(), however often shutdown is repeated.
  EXPECT_EQ(start().error().message, "authenticated Station lifecycle is shutting down");
  EXPECT_TRUE(log_.all().empty());
  ASSERT_TRUE(supervisor_.shutdown_and_join());  // nothing runs: nothing published
  EXPECT_TRUE(log_.all().empty());
  supervisor_.clear_shutting_down();
  EXPECT_TRUE(start());
}

TEST_F(StationSupervisorTest, AShutdownDuringAStartShutsTheNewRuntimeDown) {
  // The shutdown arrives while the start is publishing Starting.
  SupervisorHooks hooks;
  hooks.published = [this](const StationStatus& status) {
    log_.record(status);
    // Runs inside the start's own publish call, so publishing must not hold a lock that
    // shutdown_and_join() needs, or this would deadlock.
    if (status.state == S::Starting) (void)supervisor_.shutdown_and_join();
  };
  supervisor_ = StationSupervisor(executor_, reviews_, false, std::move(hooks));
  EXPECT_EQ(start().error().message, "authenticated Station lifecycle shut down while starting");
  EXPECT_EQ(log_.all().front(), status_of(S::Starting, "owner-1"));
  EXPECT_EQ(log_.all().back(), status_of(S::Off));
  EXPECT_EQ(std::ranges::count(log_.all(), status_of(S::On, "owner-1", kOn)), 0);
}

TEST_F(StationSupervisorTest, AThreadOfAnOlderStartPublishesNothing) {
  ASSERT_TRUE(start());  // generation 1
  log_.clear();
  auto old_executor = std::make_shared<FakeExecutor>();
  old_executor->cue(Ending::Fail);
  // Opened beforehand because no start is there to open it; a closed gate would leave the thread
  // waiting and the join below hanging.
  auto gate = std::make_shared<StartGate>();
  gate->open();
  // Generation 0 is older than the running start's 1. The thread gets its own executor, cued to
  // fail, so it has an ending it would normally publish.
  std::thread stale(run_station_thread, std::weak_ptr<SupervisorShared>(supervisor_.shared()),
                    old_executor, 0, std::optional<std::string>("owner-0"), runner_config(),
                    runtime::CancellationToken(), gate, std::make_shared<std::atomic<bool>>(false));
  stale.join();
  // Proves the stale runtime really ran and ended, so the empty log is due to its generation and
  // not to a thread that did nothing.
  EXPECT_EQ(old_executor->runs().size(), 1u);
  EXPECT_TRUE(log_.all().empty());
  EXPECT_EQ(supervisor_.status().state, S::On);
}

TEST_F(StationSupervisorTest, ReportErrorCarriesTheRunningOwner) {
  ASSERT_TRUE(start());
  supervisor_.report_error(RunnerError{"resume failed"});
  EXPECT_EQ(supervisor_.status(), status_of(S::NeedsAttention, "owner-1", "resume failed"));
  ASSERT_TRUE(stop());
  supervisor_.report_error(RunnerError{"later"});
  // With nothing running there is no owner to name, so the error is still published but without
  // one.
  EXPECT_EQ(log_.all().back(), status_of(S::NeedsAttention, std::nullopt, "later"));
}

TEST_F(StationSupervisorTest, RestartAfterServiceFailureBringsBackOnlyAnInAppStation) {
  LocalConfig config;
  config.enabled = true;
  // Captures config by reference, so each call sees the edits made just before it. The three
  // skipped cases return success, since having nothing to bring back is not an error.
  const auto restart = [&] {
    return run_async(supervisor_.restart_after_service_failure(service_, config, dir_.path()));
  };
  ASSERT_TRUE(restart());  // no owner
  config.owner_user_id = "owner-1";
  config.availability.value = LocalAvailability::ManagedService{};
  ASSERT_TRUE(restart());
  // Back to the in-app default, which leaves the disabled flag as the only reason for the next
  // call to do nothing.
  config.availability = LocalAvailability{};
  config.enabled = false;
  ASSERT_TRUE(restart());
  EXPECT_TRUE(prepared_.empty());
  EXPECT_TRUE(log_.all().empty());

  config.enabled = true;
  ASSERT_TRUE(restart());
  EXPECT_EQ(prepared_owners_, std::vector<std::string>{"owner-1"});
  EXPECT_EQ(supervisor_.status(), status_of(S::On, "owner-1", kOn));
  prepare_error_ = RunnerError{"Station is not enabled"};
  EXPECT_EQ(restart().error().message, "Station is not enabled");
}

class HeadlessRunTest : public SupervisorFixture {
 protected:
  HeadlessRunTest() : SupervisorFixture(true) {}

  // Runs the headless loop on a thread of its own; `act` runs once the Station is On.
  std::expected<void, RunnerError> run(const std::function<void()>& act) {
    std::expected<void, RunnerError> result;
    std::thread headless([&] {
      result = run_async(
          supervisor_.run_headless_until_cancelled("owner-1", runner_config(), shutdown_));
    });
    executor_->wait_running();
    act();
    // Joining before result is read makes the headless thread's write visible here. A failed
    // ASSERT inside act returns from act alone, so the join is still reached; destroying an
    // unjoined std::thread would terminate the process.
    headless.join();
    return result;
  }
  runtime::CancellationToken shutdown_;
};

TEST_F(HeadlessRunTest, EndsCleanlyWhenShutDown) {
  EXPECT_TRUE(run([&] { shutdown_.cancel(); }));
  EXPECT_EQ(log_.all().back(), status_of(S::Off));
  EXPECT_EQ(std::ranges::count(log_.all(), status_of(S::Stopping, "owner-1")), 1);
  EXPECT_TRUE(lifecycle_free());
}

TEST_F(HeadlessRunTest, ARuntimeFailureEndsTheRun) {
  // The detail must not reach the caller: the error holds the general managed text behind the
  // headless prefix. The run also cleans up after itself, ending at Off rather than
  // NeedsAttention.
  const auto result = run([&] { executor_->cue(Ending::Fail, "secret detail"); });
  EXPECT_EQ(result.error().message, "managed Station runtime failed: Station runtime failed");
  EXPECT_EQ(log_.all().back(), status_of(S::Off));
  EXPECT_TRUE(lifecycle_free());
}

TEST_F(HeadlessRunTest, ARuntimeStoppedBeforeShutdownEndsTheRun) {
  // The runtime is stopped through the supervisor while shutdown_ stays uncancelled, so the
  // headless run treats the end as premature and returns an error.
  const auto result = run([&] { ASSERT_TRUE(supervisor_.shutdown_and_join()); });
  EXPECT_EQ(result.error().message, "managed Station runtime exited before shutdown");
}

}  // namespace
}  // namespace tarno::station::testing

namespace tarno::station::testing {
namespace {

// The real runtime entry refuses a protocol-2 configuration without a paired identity, which
// shows it ran on the Station thread and came back as the status.
TEST(DesktopStationSupervisor, RunsTheRuntimeEntryAndReportsItsEnd) {
  const chat_runner::testing::TempFolder dir;  // outlives the Station thread
  EXPECT_TRUE(install_desktop_owner_reviews(refusing_owner_reviews()));
  auto supervisor = station_supervisor();
  EXPECT_FALSE(install_desktop_owner_reviews(refusing_owner_reviews()));
  auto receiver = supervisor.subscribe();
  RunnerConfig config;
  config.tunnel_url = "ws://127.0.0.1:9/station";  // an address the client accepts
  config.state_path = dir.path() / "runner-token";  // its keys, not in the working folder
  config.station_v2.emplace();
  // Succeeds even though the runtime will refuse this configuration: the refusal happens later, on
  // the Station thread, and shows up only as a status.
  ASSERT_TRUE(run_async(supervisor.start_locked("owner-1", std::move(config))));
  StationStatus status = receiver.borrow_and_update();
  // The runtime may have ended before or after the first read. If it already has, the loop is
  // skipped; otherwise each pass waits for a change and reads the newest status.
  while (status.state == StationState::On) {
    ASSERT_TRUE(run_async(receiver.changed()));
    status = receiver.borrow_and_update();
  }
  EXPECT_EQ(status, status_of(StationState::NeedsAttention, "owner-1",
                              "protocol v2 needs a paired Station identity"));
  EXPECT_TRUE(supervisor.shutdown_and_join());
  // A newly obtained supervisor reports the same Off, so the handles share one state. Unlike
  // stop_locked, shutdown publishes Off even after the runtime has ended by itself.
  EXPECT_EQ(station_supervisor().status(), status_of(StationState::Off));
}

}  // namespace
}  // namespace tarno::station::testing
