// A pairing confirmed on the Station page is stored under the supervisor's lifecycle lock, then
// resumed from: it waits for an operation that holds the lock (here a resume about to save the
// configuration) instead of writing the configuration beside it. Runs only inside
// scripts/with-secret-service, since the pairing's credential goes to the credential store.
#include <cstdlib>
#include <future>
#include <thread>

#include "station/credentials/native_token_store.hpp"
#include "supervisor_fixture.hpp"

namespace tarno::station::testing {
namespace {

class PairingInstallWithSecretService : public SupervisorFixture {
 protected:
  void SetUp() override {
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
  }
  void TearDown() override { (void)delete_native_token(station_); }

  std::string station_ = core::StationId::new_v4().to_string();
};

TEST_F(PairingInstallWithSecretService, WaitsForTheLifecycleLockThenResumesFromThePairing) {
  LocalConfig before;
  before.station_name = "Old";
  ASSERT_TRUE(save_config(dir_.path(), before));
  auto held = supervisor_.lifecycle().try_lock();
  ASSERT_TRUE(held);

  auto installed = std::async(std::launch::async, [&] {
    return run_async(supervisor_.install_pairing_and_resume(
        service_, "owner-1", "0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59", "ABCDE-FGHJK",
        IntendedStation{station_, " Studio ", std::nullopt, 2}));
  });
  EXPECT_EQ(installed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(load_config(dir_.path()).value(), before);
  EXPECT_EQ(load_native_install_token(station_).value(), std::nullopt);

  held.reset();
  const auto status = installed.get();
  ASSERT_TRUE(status) << status.error().message;
  // Registered, not yet reviewed: the resume asks for the review.
  EXPECT_EQ(status->state, StationState::ReviewRequired);
  const auto stored = load_config(dir_.path()).value();
  EXPECT_EQ(stored.runner_id, station_);
  EXPECT_EQ(stored.owner_user_id, "owner-1");
  EXPECT_EQ(stored.station_name, "Studio");
  EXPECT_TRUE(load_native_install_token(station_).value().has_value());
}

}  // namespace
}  // namespace tarno::station::testing
