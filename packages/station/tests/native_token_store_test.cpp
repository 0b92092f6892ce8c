// Against a real Secret Service: scripts/with-secret-service starts one in a private D-Bus
// session, and CTest runs these tests through it. Elsewhere they are skipped, so that a plain
// run never touches the user's own keyring.

#include "station/credentials/native_token_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "chat_runner/credentials/token_file.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/secret_service.hpp"
#include "station/runner/pairing.hpp"
#include "temp_folder.hpp"

namespace tarno::station {
namespace {

using chat_runner::CredentialKey;

// Each test works under a fresh random Station key, so entries of different tests in the same
// store cannot meet. put and raw go around NativeTokenStore to write or inspect the stored text
// itself.
class NativeTokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here prevents the test body from running, but TearDown still runs. key_ is set only
    // after this check, so an empty key tells TearDown to leave the store alone.
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
    key_ = core::StationId::new_v4().to_string();
  }
  void TearDown() override {
    if (!key_.empty()) (void)delete_native_token(key_);
  }
  void put(std::string_view prefix, std::string_view value) {
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(secret_write(kCredentialService, std::string(prefix) + ":" + key_, value));
  }
  // value() throws when the read itself fails, so an empty optional means exactly that no entry
  // exists.
  std::optional<std::string> raw(std::string_view prefix) {
    return secret_read(kCredentialService, std::string(prefix) + ":" + key_).value();
  }
  std::string key_;
};

// Keys filled with different bytes let a test notice when one account's key is returned for
// another.
CredentialKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return CredentialKey(bytes);
}

TEST_F(NativeTokenStoreTest, StoresReadsReplacesAndDeletes) {
  const NativeTokenStore store(key_);
  EXPECT_EQ(store.load().value(), std::nullopt);
  ASSERT_TRUE(store.store(" token one "));
  EXPECT_EQ(store.load().value(), " token one ");  // untrimmed
  ASSERT_TRUE(store.store("token two"));
  EXPECT_EQ(store.load().value(), "token two");

  ASSERT_TRUE(store.store_device_key(key_of(1)));
  ASSERT_TRUE(store.store_local_data_key(key_of(2)));
  ASSERT_TRUE(store.store_recovery_vault_key(key_of(3)));
  EXPECT_EQ(store.load_device_key().value(), key_of(1));
  EXPECT_EQ(store.load_local_data_key().value(), key_of(2));
  EXPECT_EQ(store.load_recovery_vault_key().value(), key_of(3));
  // The round trip above would also pass with a private format, so the stored text is compared
  // with the shared key encoding.
  EXPECT_EQ(raw("device-key"), chat_runner::encode_credential_key(key_of(1)));
  EXPECT_EQ(raw("recovery-vault-key"), chat_runner::encode_credential_key(key_of(3)));

  // The identity is parsed from uppercase and must be stored in its canonical lowercase form.
  const auto station = core::StationId::from_str("6F8E1B2A-9C3D-4E5F-8A7B-1C2D3E4F5A6B").value();
  ASSERT_TRUE(store.store_station_id(station));
  EXPECT_EQ(raw("station-id"), "6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b");
  EXPECT_EQ(store.load_station_id().value(), station);

  // One call must clear the token, the three keys and the identity; each is read again below,
  // since a single account left behind would go unnoticed otherwise.
  ASSERT_TRUE(delete_native_token(key_));
  EXPECT_EQ(store.load().value(), std::nullopt);
  EXPECT_EQ(store.load_device_key().value(), std::nullopt);
  EXPECT_EQ(store.load_local_data_key().value(), std::nullopt);
  EXPECT_EQ(store.load_recovery_vault_key().value(), std::nullopt);
  EXPECT_EQ(store.load_station_id().value(), std::nullopt);
  // Deleting what is not there succeeds.
  EXPECT_TRUE(delete_native_token(key_));
}

TEST_F(NativeTokenStoreTest, LongLivedIdentityRemovesTheInstallCredential) {
  const NativeTokenStore store(key_);
  ASSERT_TRUE(store_native_install_token(key_, "sp2.pairing"));
  EXPECT_EQ(load_native_install_token(key_).value(), "sp2.pairing");
  // The install credential serves only until the Station has a lasting identity. Storing the
  // identity must remove it as a side effect.
  ASSERT_TRUE(store.store_station_id(core::StationId::new_v4()));
  EXPECT_EQ(load_native_install_token(key_).value(), std::nullopt);
  // Without an install credential the identity is still stored.
  EXPECT_TRUE(store.store_station_id(core::StationId::new_v4()));

  ASSERT_TRUE(store_native_install_token(key_, "sp2.again"));
  // Storing a runner token has the same side effect, so the install credential is put back first
  // to show it.
  ASSERT_TRUE(store.store("runner token"));
  EXPECT_EQ(load_native_install_token(key_).value(), std::nullopt);
}

TEST_F(NativeTokenStoreTest, BlankValuesAreRefusedBeforeTheStoreIsTouched) {
  const NativeTokenStore store(key_);
  ASSERT_TRUE(store_native_install_token(key_, "sp2.pairing"));
  const auto refused = store.store("  ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "refusing to store an empty Station credential");
  // A successful store would have removed the install credential. That it is still there shows the
  // blank token was refused before that step.
  EXPECT_EQ(load_native_install_token(key_).value(), "sp2.pairing");
  EXPECT_EQ(store_native_install_token(key_, "").error().message,
            "refusing to store an empty Station install credential");
}

TEST_F(NativeTokenStoreTest, StoredTextIsDecodedAsTheAccountsRequire) {
  const NativeTokenStore store(key_);
  // Blank text cannot be written through the store, so it is put there directly. It reads as no
  // token and not as an error.
  put("runner", "   ");
  EXPECT_EQ(store.load().value(), std::nullopt);
  // A trailing newline after an encoded key is tolerated.
  put("device-key", chat_runner::encode_credential_key(key_of(7)) + "\n");
  EXPECT_EQ(store.load_device_key().value(), key_of(7));
  // The text is well-formed base64 but one byte short of the 32 a key needs, so the length error
  // is told apart from the encoding error below.
  put("device-key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==");  // 31 bytes
  EXPECT_EQ(store.load_device_key().error().message, "Station device key has invalid length");
  put("local-data-key", "not base64!");
  EXPECT_EQ(store.load_local_data_key().error().message,
            "Station local data key has invalid encoding");
  // Identities are read more strictly than keys: a single leading space is already an encoding
  // error.
  put("station-id", " 6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b");
  EXPECT_EQ(store.load_station_id().error().message, "Station identity has invalid encoding");
}

TEST_F(NativeTokenStoreTest, ClearingARegistrationForgetsItsIdentityAndCredentials) {
  chat_runner::testing::TempFolder dir;
  std::ofstream(dir / "runner-token") << "legacy";
  ASSERT_TRUE(NativeTokenStore(key_).store("runner token"));
  ASSERT_TRUE(NativeTokenStore(key_).store_recovery_vault_key(key_of(9)));

  LocalConfig config;
  config.version = 8;
  config.enabled = true;
  config.station_name = "studio";
  // The credentials above were stored under key_. The configuration carries that key here, which
  // is how the call below can tell which entries to delete.
  config.runner_id = key_;
  config.owner_user_id = "owner";
  config.install_token = "old";
  config.control_origin = "wss://gateway.example";
  config.sharing_mode = LocalSharingMode::Organisation;
  config.shared_user_ids = {"a"};
  config.availability.value = LocalAvailability::StartAtLogin{};
  config.availability_revision = 9;
  config.config_revision = 4;
  clear_runner_identity(dir.path(), config);

  // Comparing whole configurations catches a field that is wrongly kept as well as one wrongly
  // cleared. The version, the enabled flag, the name and the revision survive; everything else
  // must be back at its default.
  LocalConfig expected;
  expected.version = 8;
  expected.enabled = true;
  expected.station_name = "studio";
  expected.config_revision = 4;
  EXPECT_EQ(config, expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "runner-token"));
  EXPECT_EQ(NativeTokenStore(key_).load().value(), std::nullopt);
  EXPECT_EQ(NativeTokenStore(key_).load_recovery_vault_key().value(), std::nullopt);
}

TEST_F(NativeTokenStoreTest, AConfirmedPairingBecomesTheInstallCredential) {
  chat_runner::testing::TempFolder dir;
  // Despite its name this is the canonical lowercase form; the loop below makes the uppercase one.
  const auto upper = core::StationId::from_str(key_).value().to_string();
  std::string shouted = upper;
  // The cast to unsigned char is required because std::toupper is undefined for negative char
  // values.
  for (auto& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The uppercase identity and the padded name are there to be normalised: the installed
  // configuration must hold the lowercase key and "Studio".
  const IntendedStation intended{shouted, "  Studio  ", std::nullopt, 2};
  const std::string pairing = "0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59";

  // An earlier registration of another Station loses its credentials.
  const auto previous = core::StationId::new_v4().to_string();
  // TearDown deletes only the entries of key_, so this one goes away only if the installation
  // removes it.
  ASSERT_TRUE(NativeTokenStore(previous).store("old token"));
  LocalConfig earlier;
  earlier.runner_id = previous;
  // The flag and the chamber give the earlier registration state that must not carry over to the
  // new one, as checked below.
  earlier.enabled = true;
  earlier.chambers.push_back(LocalChamber{.id = core::ChamberId::new_v4(), .name = "A"});
  ASSERT_TRUE(save_config(dir.path(), earlier));

  const auto installed = install_confirmed_pairing_in(dir.path(), "owner", pairing, "CODE", intended);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installed->runner_id, key_);  // lowercase form
  EXPECT_EQ(installed->station_name, "Studio");
  EXPECT_EQ(installed->owner_user_id, "owner");
  EXPECT_FALSE(installed->enabled);
  EXPECT_TRUE(installed->chambers.empty());
  // The returned configuration must be the one on disk, not merely a similar one.
  EXPECT_EQ(load_config(dir.path()).value(), *installed);
  EXPECT_EQ(load_native_install_token(key_).value(),
            encode_pairing_credential(pairing, "CODE", intended).value());
  EXPECT_EQ(NativeTokenStore(previous).load().value(), std::nullopt);

  // The same Station again keeps its other credentials.
  ASSERT_TRUE(NativeTokenStore(key_).store_device_key(key_of(4)));
  // The saved runner_id now equals the identity being paired, so this is not a change of Station
  // and the device key must survive. Only the pairing code differs.
  ASSERT_TRUE(install_confirmed_pairing_in(dir.path(), "owner", pairing, "CODE2", intended));
  EXPECT_EQ(NativeTokenStore(key_).load_device_key().value(), key_of(4));
}

}  // namespace
}  // namespace tarno::station
