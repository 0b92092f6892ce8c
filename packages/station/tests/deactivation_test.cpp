// Deactivation: the runtime stops and only `enabled` changes, with or without a configuration
// folder, and never while the background service owns the Station.
#include "managed_operations_fixture.hpp"

namespace tarno::station::testing {
namespace {

using S = StationState;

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

TEST_F(DeactivationTest, AnUnreadableConfigurationIsAnErrorAndNothingStops) {
  write_text(config_path(dir_.path()), "{ not json");
  run_in_the_app();
  EXPECT_FALSE(deactivate());
  EXPECT_TRUE(log_.all().empty());
  EXPECT_EQ(read_text(config_path(dir_.path())), "{ not json");
}

}  // namespace
}  // namespace tarno::station::testing
