// The controller with the record key in a real Secret Service (scripts/with-secret-service;
// CTest's tarno_station_secret_service entry); skipped elsewhere.

#include <gtest/gtest.h>

#include <cstdlib>

#include "controller_fixture.hpp"
#include "station/credentials/secret_service.hpp"

namespace tarno::station::managed_service {
namespace {

using Platform = platform_service::PlatformServiceState;

// Replaces just the key's load and creation with the native ones. The service manager, home and
// executable are still the fake ones of the base fixture.
class ControllerWithSecretService : public controller_testing::ManagedStation {
 protected:
  void SetUp() override {
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
    ManagedStation::SetUp();
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, so the same condition is needed to leave the store
    // alone.
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr) return;
    // Removing the service keeps its key, so the test has to delete it. The result is ignored
    // because there may be no key.
    const auto entry = NativeServiceRecordKeyStore::entry(station_);
    (void)secret_delete(entry.service, entry.account);
  }
  ServiceEnvironment native_keys() {
    auto env = environment();
    env.keys = std::make_shared<NativeServiceRecordKeyStore>();
    env.create_key = native_record_key_creator();
    return env;
  }
};

TEST_F(ControllerWithSecretService, TheFirstInstallStoresTheKeyTheOthersUse) {
  const NativeServiceRecordKeyStore store;
  // A store without the key answers with an empty value, not an error, so the install can tell
  // that it has to create one.
  EXPECT_EQ(store.load(station_).value(), std::nullopt);
  const auto installed = install_native_service(config_, native_keys());
  ASSERT_TRUE(installed) << installed.error().text();
  const auto key = store.load(station_).value();
  ASSERT_TRUE(key);
  // Loading the key separately and verifying the stored record with it shows that the install
  // signed with the key it saved.
  EXPECT_TRUE(record()->verify(*key));

  EXPECT_EQ(native_service_status(config_, native_keys()).value(),
            (ManagedServiceSnapshot{Platform::Running, ServiceRecordState::Installed}));
  EXPECT_EQ(remove_native_service(config_, native_keys()).value(),
            (ManagedServiceSnapshot{Platform::NotInstalled, ServiceRecordState::Removed}));
  // Removal keeps the key.
  EXPECT_TRUE(store.load(station_).value());
}

}  // namespace
}  // namespace tarno::station::managed_service
