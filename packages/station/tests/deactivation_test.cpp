// Deactivation: the runtime stops and only `enabled` changes, with or without a configuration
// folder, and never while the background service owns the Station.
#include <signal.h>
#include <sys/resource.h>

#include "managed_operations_fixture.hpp"

namespace tarno::station::testing {
namespace {

using S = StationState;

// No file may grow while it lives, root's neither: every write to a file fails (EFBIG), as on
// a full disk, while reads still work.
class NoFileGrowth {
 public:
  NoFileGrowth() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_action_);
    ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
    struct rlimit none = saved_limit_;
    none.rlim_cur = 0;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  }
  ~NoFileGrowth() {
    ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
    ::sigaction(SIGXFSZ, &saved_action_, nullptr);
  }
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

 private:
  struct sigaction saved_action_ {};
  struct rlimit saved_limit_ {};
};

class DeactivationTest : public ManagedOperationsFixture {
 protected:
  std::expected<StationStatus, RunnerError> deactivate() {
    return run_async(supervisor_.deactivate());
  }
};

TEST_F(DeactivationTest, StopsTheRuntimeAndKeepsEverythingButEnabled) {
  app_config_.version = 7;
  app_config_.availability.value = LocalAvailability::Scheduled{"Europe/Berlin", {}};
  store(app_config_);
  run_in_the_app();

  EXPECT_EQ(deactivate().value(), status_of(S::Off));
  auto expected = app_config_;
  expected.version = kConfigVersion;
  expected.enabled = false;
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(log_.all(), (std::vector<StationStatus>{status_of(S::Stopping, "owner-1"),
                                                     status_of(S::Off), status_of(S::Off)}));
  EXPECT_TRUE(lifecycle_free());

  // Still reviewed: the next resume stays off without asking for a review.
  log_.clear();
  EXPECT_EQ(run_async(supervisor_.resume_if_enabled(service_)).value(),
            status_of(S::Off, "owner-1"));
  EXPECT_EQ(executor_->runs().size(), 1u);
}

TEST_F(DeactivationTest, WithoutAConfigurationFolderTheRuntimeStillStops) {
  no_config_folder_ = true;
  run_in_the_app();
  EXPECT_EQ(deactivate().value(), status_of(S::Off));
  EXPECT_TRUE(stopped_anything());
  EXPECT_EQ(last_published(), status_of(S::Off));
  EXPECT_FALSE(fs::exists(config_path(dir_.path())));
}

TEST_F(DeactivationTest, RefusedWhileTheBackgroundServiceOwnsTheStation) {
  app_config_.availability.value = LocalAvailability::ManagedService{};
  app_config_.control_origin = "wss://gateway.example";
  store(app_config_);
  run_in_the_app();
  EXPECT_EQ(failure(deactivate()),
            "remove the managed Station service before pausing this Station");
  EXPECT_EQ(stored(), app_config_);
  EXPECT_TRUE(log_.all().empty());
  EXPECT_TRUE(lifecycle_free());
}

// The owner pressed pause: the runtime stops even when the pause cannot be stored, and the
// owner is told that it was not, since the next sign-in would start the Station again.
TEST_F(DeactivationTest, AFailedSaveStillStopsTheRuntimeAndSaysThePauseWasNotSaved) {
  store(app_config_);
  run_in_the_app();
  std::expected<StationStatus, RunnerError> paused;
  {
    NoFileGrowth full;
    paused = deactivate();
  }
  ASSERT_FALSE(paused);
  EXPECT_TRUE(paused.error().message.starts_with(
      "the Station stopped, but the pause was not saved: write "))
      << paused.error().message;
  EXPECT_TRUE(stopped_anything());
  log_.wait_for(2);
  EXPECT_EQ(last_published(), status_of(S::Off));
  EXPECT_EQ(stored(), app_config_);
  EXPECT_TRUE(lifecycle_free());
}

// Stopping never depends on reading the file: the runtime stops, then the pause fails with the
// reason, and the file the owner may still want is left as it was.
TEST_F(DeactivationTest, AnUnreadableConfigurationStillStopsTheRuntime) {
  write_text(config_path(dir_.path()), "{ not json");
  run_in_the_app();
  const auto paused = deactivate();
  ASSERT_FALSE(paused);
  EXPECT_TRUE(paused.error().message.starts_with("parse ")) << paused.error().message;
  EXPECT_TRUE(stopped_anything());
  EXPECT_EQ(log_.wait_for(2).front(), status_of(S::Stopping, "owner-1"));
  EXPECT_EQ(last_published(), status_of(S::Off));
  EXPECT_EQ(read_text(config_path(dir_.path())), "{ not json");
  EXPECT_TRUE(lifecycle_free());
}

// Starting afresh after a file that cannot be read: on the owner's request the runtime stops and
// the file is renamed aside, never deleted; a file that reads is never moved.
TEST_F(DeactivationTest, AnUnreadableConfigurationIsMovedAsideOnRequest) {
  write_text(config_path(dir_.path()), "{ not json");
  run_in_the_app();
  const auto moved = run_async(supervisor_.move_config_aside());
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(stopped_anything());
  EXPECT_EQ(moved->parent_path(), dir_.path());
  EXPECT_EQ(read_text(*moved), "{ not json");
  EXPECT_FALSE(fs::exists(config_path(dir_.path())));
  EXPECT_EQ(supervisor_.config_folder(), dir_.path());

  store(app_config_);
  EXPECT_EQ(failure(run_async(supervisor_.move_config_aside())),
            "the Station settings file can be read; nothing was moved");
  EXPECT_EQ(stored(), app_config_);
  EXPECT_TRUE(lifecycle_free());
}

}  // namespace
}  // namespace tarno::station::testing
