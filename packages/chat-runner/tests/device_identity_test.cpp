/*
 * Checks how a Station's device identity is made from a seed held in a token store, and what it
 * signs. load_or_create reads the seed or creates one, and the identity then yields a public key,
 * a key id and signatures. Constants computed elsewhere pin the derivation, while the other
 * signatures are checked with the core verifier under the identity's own key. FakeStore plays a
 * backend that loses, changes or refuses the seed, to show that a new seed is accepted only after
 * it was read back.
 */
#include "chat_runner/credentials/device_identity.hpp"

#include <gtest/gtest.h>

#include "chat_runner/credentials/file_token_store.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/domain/content_hash.hpp"
#include "files.hpp"
#include "recovery_fixtures.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner {
namespace {

using testing::TempFolder;
using testing::write_file;

// Computed outside this project, with Python's `cryptography` package (48.0) and cross-checked
// with `openssl pkey` (3.0) on the same seed:
//   seed = bytes(range(0x20, 0x40))
//   key = Ed25519PrivateKey.from_private_bytes(seed)
//   public = key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
//   key_id = "station-device-" + hashlib.sha256(public).hexdigest()[:24]
//   signature = key.sign(b"station challenge")
constexpr std::string_view kSeedBase64 = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=";
// The raw 32 bytes of the key as 64 lowercase digits, the form that hex() gives.
constexpr std::string_view kPublicKeyHex =
    "29acbae141bccaf0b22e1a94d34d0bc7361e526d0bfe12c89794bc9322966dd7";
// The prefix is followed by 24 hex digits, so the id carries the first 12 bytes of the public
// key's SHA-256.
constexpr std::string_view kKeyId = "station-device-24f6ed6acbfe1009c030d7ca";
constexpr std::string_view kSignatureHex =
    "77eea607166bdcf5cee6521dd2dcb60f8ad8e986c26e4985c93310690708d965"
    "ef4156ca44009483d7cc16b27e73e3fd241a74f70208bad90ba28c4cddf2a500";

// Writes two lowercase digits for each byte, high half first, so 0x29 gives "29". An empty span
// gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

// Pairs the key id with the public key, which the core verifier needs to check a signature made by
// this identity.
core::SigningKeyMetadata metadata_of(const StationDeviceIdentity& identity) {
  return core::SigningKeyMetadata{identity.key_id(), core::SignatureAlgorithm::Ed25519,
                                  identity.public_key()};
}

TEST(StationDeviceIdentity, StoredSeedGivesTheIndependentlyComputedKey) {
  TempFolder dir;
  // The seed's file sits beside the token's and has the same name with .device-key added. The
  // final newline must not count as part of the base64 text.
  write_file(dir / "runner-token.device-key", std::string(kSeedBase64) + "\n");
  const FileTokenStore store(dir / "runner-token");

  const auto identity = StationDeviceIdentity::load_or_create(store);
  ASSERT_TRUE(identity) << identity.error().message;
  EXPECT_EQ(hex(identity->public_key().bytes()), kPublicKeyHex);
  EXPECT_EQ(identity->key_id().text(), kKeyId);
  // Ed25519 is deterministic: the same seed and message give the same 64 bytes, so the signature
  // can be compared with a constant.
  const auto signature = identity->sign(std::string_view("station challenge"));
  EXPECT_EQ(signature.key_id.text(), kKeyId);
  EXPECT_EQ(hex(signature.signature.bytes()), kSignatureHex);
}

TEST(StationDeviceIdentity, FirstStartCreatesTheSeedAndLaterStartsReuseIt) {
  TempFolder dir;
  const FileTokenStore store(dir / "runner-token");
  const auto first = StationDeviceIdentity::load_or_create(store);
  ASSERT_TRUE(first) << first.error().message;
  // The seed has to be in the store by now, or the second load would make a different key.
  ASSERT_TRUE(store.load_device_key().value());
  const auto second = StationDeviceIdentity::load_or_create(store);
  ASSERT_TRUE(second) << second.error().message;

  EXPECT_EQ(second->key_id(), first->key_id());
  EXPECT_EQ(second->public_key(), first->public_key());
  // 15 characters of prefix and 24 hex digits make 39.
  EXPECT_EQ(first->key_id().text().size(), 39u);
  EXPECT_TRUE(first->key_id().text().starts_with("station-device-"));

  // Another path is another store without a seed, so it gets a key of its own. The folder "other"
  // does not exist yet, and storing the seed has to cope with that.
  const FileTokenStore elsewhere(dir / "other" / "runner-token");
  const auto other = StationDeviceIdentity::load_or_create(elsewhere);
  ASSERT_TRUE(other);
  EXPECT_NE(other->public_key(), first->public_key());
}

TEST(StationDeviceIdentity, SignaturesVerifyUnderItsOwnKey) {
  TempFolder dir;
  // The store is a temporary that is gone after this statement, so the identity must itself hold
  // what it signs with.
  const auto identity = StationDeviceIdentity::load_or_create(FileTokenStore(dir / "t")).value();
  const std::string message = "tarno.station.challenge";
  const auto signature = identity.sign(message);
  EXPECT_TRUE(core::verify_detached_signature(metadata_of(identity), signature, message));
  // The same signature over a message one character longer has to fail, or the check above would
  // prove little.
  EXPECT_FALSE(core::verify_detached_signature(metadata_of(identity), signature, message + "!"));

  const auto command = identity.sign_recovery_command(core::recovery_fixtures::command_body());
  ASSERT_TRUE(command) << command.error();
  EXPECT_TRUE(
      command->verify_station_approval(metadata_of(identity), core::recovery_fixtures::owner()));
  auto body = core::recovery_fixtures::command_body();
  // A body without targets is invalid, and signing reports that as an error instead of returning a
  // signed command.
  body.targets.clear();
  EXPECT_FALSE(identity.sign_recovery_command(body));

  core::RecoveryReviewDecisionBody decision;
  decision.review_id = core::fixture_values::id_of<core::Uuid>(9, 1);
  decision.review_hash = core::fixture_values::hash_of("review");
  // Ties the decision to the very command signed above.
  decision.command_hash = command->command_hash;
  decision.station_id = body.station_id;
  decision.passage_id = body.passage_id;
  decision.authorized_owner = core::recovery_fixtures::owner();
  decision.decision = core::RecoveryReviewDecisionKind::Denied;
  decision.reason_code = "owner_denied";
  decision.decided_at_ms = core::recovery_fixtures::kIssuedAt;
  const auto signed_decision = identity.sign_recovery_decision(decision);
  ASSERT_TRUE(signed_decision) << signed_decision.error();
  // The signature covers the bytes that signing_bytes_for derives from the decision, so they are
  // rebuilt here from the unsigned body.
  EXPECT_TRUE(core::verify_detached_signature(
      metadata_of(identity), signed_decision->station_signature,
      core::SignedRecoveryReviewDecision::signing_bytes_for(decision).value()));
}

// A store whose device key slot misbehaves in a chosen way.
class FakeStore final : public RunnerTokenStore {
 public:
  // RefusesToStore and CannotLoad return errors. The other two let the store succeed and go wrong
  // on the next load.
  enum class Fault { ForgetsTheKey, ReturnsOtherBytes, RefusesToStore, CannotLoad };
  explicit FakeStore(Fault fault) : fault_(fault) {}

  // Until a key is stored, the slot reads as empty for every fault but CannotLoad, which sends
  // load_or_create down the path of a first start. The order of the checks matters: ForgetsTheKey
  // and ReturnsOtherBytes show only on the load after the store.
  std::expected<std::optional<CredentialKey>, RunnerError> load_device_key() const override {
    if (fault_ == Fault::CannotLoad) return std::unexpected(RunnerError{"keychain locked"});
    if (!stored_) return std::nullopt;
    if (fault_ == Fault::ForgetsTheKey) return std::nullopt;
    if (fault_ == Fault::ReturnsOtherBytes) return CredentialKey::random();
    return stored_;
  }
  std::expected<void, RunnerError> store_device_key(const CredentialKey& key) const override {
    if (fault_ == Fault::RefusesToStore) return std::unexpected(RunnerError{"store refused"});
    stored_ = key;
    return {};
  }

  // The remaining slots play no part here: loads report nothing stored and stores report success.
  std::expected<std::optional<std::string>, RunnerError> load() const override { return {}; }
  std::expected<void, RunnerError> store(std::string_view) const override { return {}; }
  std::expected<std::optional<CredentialKey>, RunnerError> load_local_data_key() const override {
    return {};
  }
  std::expected<void, RunnerError> store_local_data_key(const CredentialKey&) const override {
    return {};
  }
  std::expected<std::optional<CredentialKey>, RunnerError> load_recovery_vault_key()
      const override {
    return {};
  }
  std::expected<void, RunnerError> store_recovery_vault_key(const CredentialKey&) const override {
    return {};
  }
  std::expected<std::optional<core::StationId>, RunnerError> load_station_id() const override {
    return {};
  }
  std::expected<void, RunnerError> store_station_id(const core::StationId&) const override {
    return {};
  }

 private:
  Fault fault_;
  // Mutable because the store interface is const even for writes.
  mutable std::optional<CredentialKey> stored_;
};

// Each fault must end load_or_create with its own message. The backend's own errors come through
// unchanged, while a missing or different seed on the second load gets a message from
// load_or_create.
TEST(StationDeviceIdentity, AStoreThatDoesNotKeepTheSeedStopsTheStart) {
  using Fault = FakeStore::Fault;
  struct Case {
    Fault fault;
    std::string error;
  };
  for (const auto& [fault, error] : std::vector<Case>{
           {Fault::ForgetsTheKey,
            "Station credential backend did not return the persisted device key"},
           {Fault::ReturnsOtherBytes, "persisted Station device key did not verify"},
           {Fault::RefusesToStore, "store refused"},
           {Fault::CannotLoad, "keychain locked"},
       }) {
    SCOPED_TRACE(error);
    const FakeStore store(fault);
    EXPECT_EQ(StationDeviceIdentity::load_or_create(store).error().message, error);
  }
}

}  // namespace
}  // namespace tarno::chat_runner
