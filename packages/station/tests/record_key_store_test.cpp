// Against a real Secret Service (scripts/with-secret-service; CTest's
// tarno_station_secret_service entry); skipped elsewhere so that a plain run never touches the
// user's own keyring.

#include "station/managed_service/record_key_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "station/credentials/secret_service.hpp"

namespace tarno::station::managed_service {
namespace {

using Kind = ManagedServiceErrorKind;

// Each test gets its own new Station id, and so its own entry in the store.
class RecordKeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
  }
  // This also runs after a skip or when no key was stored, so the result is ignored.
  void TearDown() override { (void)secret_delete(entry().service, entry().account); }
  RecordKeyEntry entry() const { return NativeServiceRecordKeyStore::entry(station_); }
  // ASSERT_TRUE needs a function returning void, and a failure leaves only put(), not the calling
  // test.
  void put(std::string_view secret) {
    ASSERT_TRUE(secret_write(entry().service, entry().account, secret));
  }
  // No value means that load() reported no error, which is also the case when the key is missing,
  // so store something first.
  std::optional<Kind> load_kind() {
    const auto loaded = store_.load(station_);
    return loaded ? std::nullopt : std::optional(loaded.error().kind);
  }

  core::StationId station_ = core::StationId::new_v4();
  NativeServiceRecordKeyStore store_;
};

TEST_F(RecordKeyStoreTest, EntryNamesTheServiceAndTheStation) {
  EXPECT_EQ(entry().service, "tarno.station-managed-service");
  EXPECT_EQ(entry().account, "record-key:" + station_.to_string());
}

TEST_F(RecordKeyStoreTest, MissingKeyIsNoneAndACreatedKeyLoadsBack) {
  EXPECT_EQ(store_.load(station_).value(), std::nullopt);
  const auto created = create_native_record_key(station_);
  ASSERT_TRUE(created) << created.error().text();
  // The first value() unwraps the result of the read, the second the entry, which may be absent.
  const auto secret = secret_read(entry().service, entry().account).value().value();
  // Base64 writes 32 bytes as eleven groups of four characters, 44 in all; the last group holds
  // two bytes and so ends in one equals sign.
  EXPECT_EQ(secret.size(), 44u);
  EXPECT_EQ(secret.back(), '=');
  const auto loaded = store_.load(station_).value();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(std::ranges::equal(loaded->bytes(), created->bytes()));
  // Another Station's key is another entry.
  EXPECT_EQ(store_.load(core::StationId::new_v4()).value(), std::nullopt);
}

TEST_F(RecordKeyStoreTest, StoredTextMustBePaddedBase64OfExactly32Bytes) {
  const std::string key44 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  // A line end or blanks around the text are accepted, as after a manual edit.
  put(key44 + "\n");
  const auto loaded = store_.load(station_).value();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->bytes()[31], 0x1f);
  put("  " + key44 + " ");
  EXPECT_EQ(load_kind(), std::nullopt);

  // Encodings of 31, 32 and 33 bytes are all 44 characters long, so the length of the text alone
  // cannot tell a good key; the decoded size must be checked.
  for (const std::string& bad :
       {key44.substr(0, 43),                                          // padding left out
        std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="),  // 31 bytes
        std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g"),  // 33 bytes
        std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8-"),  // URL-safe alphabet
        std::string("not a key"), std::string("")}) {
    // Each write replaces the entry before it, as service and account stay the same.
    put(bad);
    EXPECT_EQ(load_kind(), Kind::RecordKeyInvalid) << bad;
  }
}

}  // namespace
}  // namespace tarno::station::managed_service
