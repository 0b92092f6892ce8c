// A record authorises exactly the configuration and install receipt it was made for.

#include <gtest/gtest.h>

#include "reviewed_managed_config.hpp"
#include "station/managed_service/managed_config.hpp"
#include "station/managed_service/service_record.hpp"
#include "temp_folder.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
using Kind = ManagedServiceErrorKind;
using background_service::ServicePlatform;

// Holds a configuration, a receipt and a record that agree with one another, so a test can change
// one of them and see which check objects.
class RecordAuthorization : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    station_ = core::StationId::new_v4();
    // The spaces around the owner are deliberate: they are part of the text that is hashed, and a
    // later case removes them.
    config_ = station::testing::reviewed_managed_config(station_, " owner ", dir_ / "work");
    receipt_.platform = ServicePlatform::SystemdUserService;
    receipt_.station_id = station_;
    receipt_.executable_path = "/opt/tarno/tarno-chat";
    receipt_.executable_hash = core::ContentHash::digest("executable");
    receipt_.definition_location = {background_service::DefinitionRoot::UserHome,
                                    ".config/systemd/user/x.service"};
    receipt_.definition_hash = core::ContentHash::digest("definition");

    // As the install builds it.
    const auto binding = validate_managed_config(config_, station_);
    ASSERT_TRUE(binding) << binding.error().text();
    ServiceRecordBody body;
    body.station_id = station_;
    body.platform = receipt_.platform;
    // The owner enters the record as a hash made with the record key and a label, so checking it
    // takes both the key and the exact owner text.
    body.owner_binding_hash = keyed_hash(key_, kOwnerLabel, binding->owner_text).value();
    body.config_hash = binding->config_hash;
    body.origin_hash = binding->origin_hash;
    body.receipt_hash = receipt_hash(receipt_).value();
    body.executable_hash = receipt_.executable_hash;
    body.definition_hash = receipt_.definition_hash;
    body.updated_at_ms = 1000;
    record_ = SignedServiceRecord::sign(key_, body).value();
  }

  // Judges the members as they stand, so a test alters a member and calls this.
  std::optional<Kind> kind() {
    const auto result = record_.verify_authorization(key_, config_, receipt_);
    return result ? std::nullopt : std::optional(result.error().kind);
  }
  // Signs the changed body, so that only the authorisation can refuse it.
  void resign(auto change) {
    auto body = record_.body;
    change(body);
    record_ = SignedServiceRecord::sign(key_, body).value();
  }

  chat_runner::testing::TempFolder dir_;
  ServiceRecordKey key_{std::array<std::uint8_t, 32>{7}};
  core::StationId station_;
  LocalConfig config_;
  background_service::ServiceInstallReceipt receipt_;
  SignedServiceRecord record_;
};

TEST_F(RecordAuthorization, AcceptsItsOwnInstall) {
  EXPECT_EQ(kind(), std::nullopt);
}

TEST_F(RecordAuthorization, RefusesWhatChanged) {
  const auto config = config_;
  const auto receipt = receipt_;
  const auto record = record_;
  const auto key = key_;
  // Restores all four members before each change, so cases don't build on one another and can be
  // reordered.
  const auto check = [&](const char* what, auto change, Kind expected) {
    key_ = key;
    config_ = config;
    receipt_ = receipt;
    record_ = record;
    change();
    EXPECT_EQ(kind(), expected) << what;
  };
  // The body is changed without signing again, so the old tag no longer fits and nothing later is
  // reached.
  check(
      "tag", [&] { record_.body.revision += 1; }, Kind::RecordAuthenticationFailed);
  check(
      "another key", [&] { key_ = ServiceRecordKey(std::array<std::uint8_t, 32>{8}); },
      Kind::RecordAuthenticationFailed);
  check(
      "configuration of another Station",
      [&] { config_.runner_id = core::StationId::new_v4().to_string(); }, Kind::StationMismatch);
  // A receipt for another platform or Station is reported as an owner binding error, not as a
  // commitment mismatch like the other receipt change below.
  check(
      "receipt platform", [&] { receipt_.platform = ServicePlatform::LaunchdUserAgent; },
      Kind::OwnerBindingMismatch);
  check(
      "receipt Station", [&] { receipt_.station_id = core::StationId::new_v4(); },
      Kind::OwnerBindingMismatch);
  // The same name without its spaces is a different owner, which shows that the text is not
  // trimmed before hashing.
  check(
      "owner white space", [&] { config_.owner_user_id = "owner"; }, Kind::OwnerBindingMismatch);
  // The new revision must differ from the one the helper sets, or nothing would change.
  check(
      "configuration", [&] { config_.config_revision = 4; }, Kind::ReceiptCommitmentMismatch);
  check(
      "control origin", [&] { config_.control_origin = "wss://other.example"; },
      Kind::ReceiptCommitmentMismatch);
  check(
      "receipt path", [&] { receipt_.executable_path = "/opt/other"; },
      Kind::ReceiptCommitmentMismatch);
  // The tag is valid again after resign and the receipt is untouched, so what fails is the
  // comparison of the record's own hash with the receipt's.
  check(
      "executable hash in record",
      [&] { resign([](auto& b) { b.executable_hash = core::ContentHash(); }); },
      Kind::ReceiptCommitmentMismatch);
  check(
      "definition hash in record",
      [&] { resign([](auto& b) { b.definition_hash = core::ContentHash(); }); },
      Kind::ReceiptCommitmentMismatch);
}

}  // namespace
}  // namespace tarno::station::managed_service
