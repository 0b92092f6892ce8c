// Resume at sign-in: the early decisions, the owner gate, and the start, synchronise, restart
// sequence.
#include "supervisor_fixture.hpp"

namespace tarno::station::testing {
namespace {

using S = StationState;

// Holds an enabled, reviewed setup owned by owner-1, which each test changes before calling
// resume().
class ResumeTest : public SupervisorFixture {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    config_.enabled = true;
    config_.activation_reviewed = true;
    config_.owner_user_id = "owner-1";
    config_.runner_id = core::StationId::new_v4().to_string();
    config_.chambers = {LocalChamber{.id = core::ChamberId::new_v4(),
                                     .name = "Work",
                                     .workspace_roots = {(dir_ / "work").string()},
                                     .capabilities = {"filesystem.read"}}};
  }
  // The supervisor is given no configuration and reads the one in the folder, so config_ is saved
  // first. A later change to config_ counts only from the next resume().
  std::expected<StationStatus, RunnerError> resume() {
    EXPECT_TRUE(save_config(dir_.path(), config_));
    return run_async(supervisor_.resume_if_enabled(service_));
  }

  LocalConfig config_;
};

// A default configuration has no owner, so the status carries neither owner nor message.
TEST_F(ResumeTest, ANewConfigurationStaysOffWithoutAnyServiceCall) {
  config_ = LocalConfig{};
  EXPECT_EQ(resume().value(), status_of(S::Off));
  EXPECT_EQ(log_.all(), std::vector<StationStatus>{status_of(S::Off)});
  EXPECT_TRUE(service_.calls.empty());
  EXPECT_TRUE(lifecycle_free());
}

TEST_F(ResumeTest, EarlyDecisionsArePublishedAndReturned) {
  const auto base = config_;
  const auto review = status_of(S::ReviewRequired, "owner-1", std::string(kReviewRequiredMessage));
  const auto check = [&](auto change, StationStatus expected) {
    config_ = base;
    change(config_);
    // Without this the log would still hold the statuses of earlier cases, and the comparison with
    // a single entry would fail.
    log_.clear();
    EXPECT_EQ(resume().value(), expected);
    EXPECT_EQ(log_.all(), std::vector<StationStatus>{expected});
  };
  // The older version asks for a review even though the Station is disabled, so the version is
  // judged before the enabled switch; with the version left alone, the disabled case below is
  // simply Off.
  check(
      [](LocalConfig& c) {
        c.version = 7;
        c.enabled = false;
      },
      review);
  check([](LocalConfig& c) { c.activation_reviewed = false; }, review);
  check([](LocalConfig& c) { c.chambers.clear(); }, review);
  check([](LocalConfig& c) { c.enabled = false; }, status_of(S::Off, "owner-1"));
  // The Station is enabled here, but the background service owns its availability, so the desktop
  // stays off and says why.
  check([](LocalConfig& c) { c.availability.value = LocalAvailability::ManagedService{}; },
        status_of(S::Off, "owner-1", std::string(kManagedServiceOwnsMessage)));
  // Nothing clears these lists between cases, so they speak for every case above.
  EXPECT_TRUE(service_.calls.empty());
  EXPECT_TRUE(prepared_.empty());
}

TEST_F(ResumeTest, OnlyTheOwnerResumes) {
  service_.account_error = ServiceCallError{true, "session expired"};
  EXPECT_EQ(resume().error().message, "account lookup failed: session expired");
  service_.account_error.reset();
  config_.owner_user_id = "owner-2";
  EXPECT_EQ(resume().error().message, "the enabled Station belongs to another signed-in account");
  // A configuration without an owner must not count as a match for whoever is signed in.
  config_.owner_user_id.reset();
  config_.runner_id.reset();
  EXPECT_EQ(resume().error().message, "the enabled Station belongs to another signed-in account");
  EXPECT_TRUE(prepared_.empty());
  // Unlike the early decisions, a refusal at the owner gate is only returned and publishes no
  // status.
  EXPECT_TRUE(log_.all().empty());
}

TEST_F(ResumeTest, StartsSynchronisesAndStartsAgainFromTheReloadedConfiguration) {
  // Makes the preparation save a change, so that the test can tell a reloaded configuration from
  // the one first read.
  prepare_saves_ = [](LocalConfig& c) { c.control_origin = "wss://gateway.example"; };
  const auto on = resume();
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ(*on, status_of(S::On, "owner-1", std::string(kStationOnMessage)));
  // A pass that ends after a failed synchronisation publishes four statuses, as the next test
  // shows; the restart brings the number to six.
  EXPECT_EQ(log_.wait_for(6), started_synchronised_and_restarted("owner-1"));
  ASSERT_EQ(synchronized_.size(), 1u);
  EXPECT_EQ(synchronized_[0].control_origin,
            "wss://gateway.example");  // what the first preparation saved
  // The second preparation must see the saved origin; one that reused the configuration from the
  // start would lack it.
  ASSERT_EQ(prepared_.size(), 2u);
  EXPECT_EQ(prepared_[1].control_origin, "wss://gateway.example");
  EXPECT_EQ(prepared_owners_, (std::vector<std::string>{"owner-1", "owner-1"}));
  // On is published before the runtime thread enters its run.
  executor_->wait_running();
  EXPECT_EQ(executor_->runs(), (std::vector<std::string>{"prepared 1", "prepared 2"}));
  EXPECT_TRUE(lifecycle_free());
}

// The Station is already On when the synchronisation fails, so it has to be stopped again, and the
// caller gets the synchronisation's own error.
TEST_F(ResumeTest, AFailedSynchronisationStopsTheStation) {
  sync_error_ = RunnerError{"create Chamber failed: conflict"};
  EXPECT_EQ(resume().error().message, "create Chamber failed: conflict");
  EXPECT_EQ(log_.wait_for(4).back(), status_of(S::Off));
  EXPECT_EQ(log_.states(), (std::vector<S>{S::Starting, S::On, S::Stopping, S::Off}));
  // One preparation only: the restart is not tried after a failure.
  EXPECT_EQ(prepared_.size(), 1u);
  EXPECT_TRUE(lifecycle_free());
  EXPECT_EQ(load_config(dir_.path()).value(), config_);  // resume itself changes nothing
}

TEST_F(ResumeTest, WithoutAConfigurationFolderNothingHappens) {
  SupervisorHooks hooks;
  hooks.config_folder = [] { return std::optional<fs::path>(); };
  // The fixture's supervisor is replaced by one whose hook finds no folder. The call below avoids
  // the resume() helper, which would save a configuration first.
  supervisor_ = StationSupervisor(executor_, reviews_, false, std::move(hooks));
  EXPECT_EQ(run_async(supervisor_.resume_if_enabled(service_)).error().message,
            "no platform config directory");
}

}  // namespace
}  // namespace tarno::station::testing
