/*
 * Tests the recovery copy of a file, meaning the bytes it held before an operation, and the checks
 * that tie that copy to a signed recovery command. The plain tests need no vault: they compare the
 * results of capturing a copy and of reading its stored JSON. The fixture tests open a vault in a
 * temporary folder, store a copy and load it back by its material. The bound tests journal a
 * change, build a command from it and load through that command, altering one field or file at a
 * time so that the error names the check that refused it.
 */
#include <gtest/gtest.h>

#include "chat_runner/recovery/sealed_file.hpp"
#include "core/domain/canonical_json.hpp"
#include "files.hpp"
#include "json/read.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner::recovery {
namespace {

using core::DomainError;
using core::FileOperation;
using testing::effect_identity;
using testing::hash_of;
namespace rf = testing::rf;

// Turns the result into one string, "valid" or the error message, so each case is a single
// comparison. The root index is always 0, and the default time of 5 is an accepted one.
std::string capture_error(FileOperation operation, std::string path,
                          std::optional<std::string> before, std::int64_t at = 5) {
  const auto captured = FileRecoveryPreimage::capture_in_root(effect_identity(), operation, 0,
                                                              path, std::move(before), at);
  return captured ? "valid" : captured.error().message();
}

TEST(FileRecoveryPreimage, Checks) {
  const std::string shape = "local recovery binding mismatch: file operation/preimage shape";
  const std::string confined = "local recovery binding mismatch: confined relative path";
  // One message covers both directions of the rule: Create must come without earlier bytes, while
  // Modify and Delete must come with them.
  EXPECT_EQ(capture_error(FileOperation::Create, "a", "x"), shape);
  EXPECT_EQ(capture_error(FileOperation::Modify, "a", std::nullopt), shape);
  EXPECT_EQ(capture_error(FileOperation::Delete, "a", std::nullopt), shape);
  // An empty string is a file that existed with no content, which differs from nullopt, meaning no
  // earlier bytes at all. Code that treats the two alike would refuse to delete an empty file.
  EXPECT_EQ(capture_error(FileOperation::Delete, "a", ""), "valid");
  EXPECT_EQ(capture_error(FileOperation::Create, "a", std::nullopt), "valid");

  // The limit is inclusive: 16 * 1024 * 1024 = 16777216 bytes pass and one more byte fails.
  EXPECT_EQ(capture_error(FileOperation::Modify, "a", std::string(16 * 1024 * 1024, 'x')), "valid");
  EXPECT_EQ(capture_error(FileOperation::Modify, "a", std::string(16 * 1024 * 1024 + 1, 'x')),
            RecoveryVaultError(DomainError::field_too_long("recovery_preimage", 16777216)).message());

  // Doubled and trailing slashes and an inner "." are accepted, and 4096 characters is the longest
  // path allowed. The message is cut to 20 characters so a failure does not print the whole long
  // path.
  for (const std::string& good : {std::string("docs/a.txt"), std::string("a//b/"), std::string("a/./b"), std::string(4096, 'a')})
    EXPECT_EQ(capture_error(FileOperation::Modify, good, "x"), "valid") << good.substr(0, 20);
  // A "." is refused when it leads the path or is all of it, although "a/./b" passed above. ".."
  // is refused even where, as in "a/../b", the path would stay inside the root.
  for (const std::string bad : {"/etc/x", "./a", "a/../b", "..", "."})
    EXPECT_EQ(capture_error(FileOperation::Modify, bad, "x"), confined) << bad;
  // The explicit length of 3 keeps the zero byte in the path. Without it the string would end at
  // "a", which is a valid path.
  EXPECT_EQ(capture_error(FileOperation::Modify, std::string("a\0b", 3), "x"),
            RecoveryVaultError(DomainError::invalid_encoding("recovery relative path")).message());
  EXPECT_EQ(capture_error(FileOperation::Modify, std::string(4097, 'a'), "x"),
            RecoveryVaultError(DomainError::field_too_long("recovery_relative_path", 4096)).message());
  // Blanks alone count as an empty path, not as a file name.
  EXPECT_EQ(capture_error(FileOperation::Modify, "  ", "x"),
            RecoveryVaultError(DomainError::empty_field("recovery_relative_path")).message());
  EXPECT_EQ(capture_error(FileOperation::Modify, "a", "x", 0),
            RecoveryVaultError(DomainError::invalid_time_range("preimage capture")).message());
}

TEST(StoredFileRecoveryPreimage, ReadsTheStoredForm) {
  const auto identity = json::to_text(effect_identity()).value();
  // Builds the JSON by hand so that it can hold forms a normal save would not write. The text in
  // members goes after captured_at_ms, so it must be empty or begin with a comma.
  const auto with = [&](const std::string& members) {
    const auto stored = json::from_text<StoredFileRecoveryPreimage>(
        R"({"schema_version":1,"identity":)" + identity +
        R"(,"operation":"modify","relative_path":"a.txt","captured_at_ms":5)" + members + "}");
    // Parse errors and from_stored errors both become plain text, so a case need not know which
    // step refused. The returns spell out the same type because the lambda's return type is
    // deduced from them.
    if (!stored) return std::expected<FileRecoveryPreimage, std::string>(std::unexpected(stored.error().text()));
    auto preimage = FileRecoveryPreimage::from_stored(*stored);
    if (!preimage) return std::expected<FileRecoveryPreimage, std::string>(std::unexpected(preimage.error().message()));
    return std::expected<FileRecoveryPreimage, std::string>(std::move(*preimage));
  };
  // "b2xk" is base64 for "old". The unknown member "extra" is ignored, and the absent root index
  // reads as 0.
  const auto loaded = with(R"(,"before_base64":"b2xk","extra":true)");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->workspace_root_index, 0u);
  EXPECT_EQ(loaded->before, "old");
  // Three characters without padding are refused, although "b2w=" would decode to "ol". The
  // decoder must stay strict in this.
  EXPECT_EQ(with(R"(,"before_base64":"b2w")").error(),
            "local recovery record is corrupt: preimage byte encoding");
  EXPECT_EQ(with(R"(,"before_base64":"b2y=")").error(),  // stray trailing bits
            "local recovery record is corrupt: preimage byte encoding");
  // Null and a missing member both read as no earlier bytes, so a modify fails on its shape and
  // not on its encoding.
  EXPECT_EQ(with(R"(,"before_base64":null)").error(),
            "local recovery binding mismatch: file operation/preimage shape");
  EXPECT_EQ(with("").error(), "local recovery binding mismatch: file operation/preimage shape");
  // The template already holds captured_at_ms, so this second one is a duplicate and parsing fails
  // rather than letting the last value win.
  EXPECT_NE(with(R"(,"before_base64":"b2xk","captured_at_ms":6)").error().find("duplicate field `captured_at_ms`"),
            std::string::npos);
}

class PreimageStore : public ::testing::Test {
 protected:
  PreimageStore() : vault_(testing::open_vault(dir_ / "vault").value()) {}
  std::string load_error(const core::LocalRecoveryMaterial& material) const {
    const auto loaded = vault_.load_preimage(material);
    return loaded ? "loaded" : loaded.error().message();
  }

  // Must stay above vault_: the constructor builds the vault's path from it, and members are
  // initialised in declaration order. It is also destroyed last, after the vault.
  testing::TempFolder dir_;
  LocalRecoveryVault vault_;
};

TEST_F(PreimageStore, StoresAndLoadsBack) {
  // The length counts 5 characters, the zero byte and 11 more, 17 in all. It proves that content
  // is not cut at a zero byte.
  const std::string before("bytes\0with a zero", 17);
  const auto preimage = FileRecoveryPreimage::capture_in_root(
                            effect_identity(), FileOperation::Modify, 2, "docs/a.txt", before, 5)
                            .value();
  const auto material = vault_.store_preimage(preimage).value();
  EXPECT_EQ(material.kind, core::LocalRecoveryMaterialKind::Snapshot);
  EXPECT_TRUE(validate_opaque_ref(material.opaque_ref));
  // Comparing the reference with its own lower-cased copy shows that it holds no upper-case
  // letters.
  EXPECT_EQ(material.opaque_ref, [&] {
    auto lower = material.opaque_ref;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }());
  // The hash covers the canonical JSON of the stored form, not the sealed bytes on disk, so it can
  // be worked out without the vault key.
  EXPECT_EQ(material.material_hash,
            core::ContentHash::digest(core::canonical_json_bytes(preimage.to_stored()).value()));
  const auto path = vault_.material_path(material.opaque_ref).value();
  EXPECT_EQ(testing::mode_of(path), 0600u);
  EXPECT_EQ(vault_.load_preimage(material).value(), preimage);

  // A create has no earlier bytes, yet it is stored as material of its own and must come back
  // still without bytes.
  const auto created = FileRecoveryPreimage::capture_in_root(
                           effect_identity(), FileOperation::Create, 0, "new.txt", std::nullopt, 5)
                           .value();
  const auto second = vault_.store_preimage(created).value();
  EXPECT_NE(second.opaque_ref, material.opaque_ref);
  EXPECT_EQ(vault_.load_preimage(second).value(), created);

  // One material file under the other's name: the label refuses it.
  std::filesystem::copy_file(vault_.material_path(second.opaque_ref).value(), path,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(load_error(material), "local recovery ciphertext authentication failed");
}

TEST_F(PreimageStore, RefusesWhatIsNotTheCommittedMaterial) {
  const auto preimage = FileRecoveryPreimage::capture_in_root(
                            effect_identity(), FileOperation::Modify, 0, "a.txt", "old", 5)
                            .value();
  const auto material = vault_.store_preimage(preimage).value();
  const auto path = vault_.material_path(material.opaque_ref).value();

  // Each copy below changes one field of a good material while the file on disk stays intact, so
  // the refusal comes from that field alone.
  auto other_hash = material;
  other_hash.material_hash = hash_of("x");
  EXPECT_EQ(load_error(other_hash),
            RecoveryVaultError(DomainError::hash_mismatch("local recovery material")).message());
  auto patch = material;
  patch.kind = core::LocalRecoveryMaterialKind::Patch;
  EXPECT_EQ(load_error(patch), "local recovery binding mismatch: local material kind");
  auto bad_ref = material;
  bad_ref.opaque_ref = "rv1-../../x";
  EXPECT_EQ(load_error(bad_ref),
            RecoveryVaultError(DomainError::invalid_encoding("recovery opaque reference")).message());

  const auto sealed = testing::read_file(path);
  // Flips one bit in each byte of the file in turn, so every position is shown to be covered by
  // authentication, including whatever surrounds the ciphertext.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto flipped = sealed;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x04);
    std::filesystem::remove(path);
    testing::write_file(path, flipped);
    ASSERT_EQ(load_error(material), "local recovery ciphertext authentication failed") << i;
  }
  std::filesystem::remove(path);
  EXPECT_EQ(load_error(material), "local recovery record was not found");
  // The link's target does not exist, yet the error is about the file type and not a missing
  // record: the link itself is examined, not followed.
  std::filesystem::create_symlink(dir_ / "elsewhere", path);
  EXPECT_EQ(load_error(material), "local recovery record is corrupt: vault file type");
}

class BoundLoad : public PreimageStore {
 protected:
  std::string target_error(const core::RecoveryCommandBody& body,
                           const core::ChangeJournalEntryId& entry, std::int64_t now) const {
    // The body is signed afresh on each call, so an altered one still carries a valid approval and
    // the refusal must come from the vault's own checks.
    const auto signed_command = rf::signed_command(body);
    const auto command =
        signed_command.verify_station_approval(rf::device_metadata(), rf::owner()).value();
    const auto bound = vault_.load_preimage_for_target(command, entry, now);
    return bound ? "bound" : bound.error().message();
  }
  core::ChangeJournalEntryId first_entry() const { return rf::binding(1, 9).journal_entry_id; }
  static constexpr std::int64_t kNow = rf::kIssuedAt + 1000;
};

TEST_F(BoundLoad, LoadsTheCommittedPreimageWithItsObservedState) {
  const auto change = testing::journal_modify(vault_, "old", "new");
  const auto signed_command = rf::signed_command(testing::command_for(change));
  const auto command =
      signed_command.verify_station_approval(rf::device_metadata(), rf::owner()).value();
  const auto bound = vault_.load_preimage_for_target(command, first_entry(), kNow);
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(bound->preimage, change.preimage);
  EXPECT_EQ(bound->journal_entry_id, first_entry());
  EXPECT_EQ(bound->observed_after_hash, change.after_hash);

  // Expiry is inclusive: a load at exactly expires_at_ms is already too late.
  const auto expired = vault_.load_preimage_for_recovery(change.material, command, first_entry(),
                                                         command.command().expires_at_ms);
  ASSERT_FALSE(expired);
  ASSERT_TRUE(expired.error().get_if<RecoveryVaultError::Domain>());
  EXPECT_EQ(expired.error().get_if<RecoveryVaultError::Domain>()->error.kind(),
            core::DomainErrorKind::RecoveryCommandExpired);
}

TEST_F(BoundLoad, RefusesTargetsTheVaultCannotProve) {
  const std::string prefix = "local recovery binding mismatch: ";
  // Nothing journalled for the action yet.
  auto body = rf::command_body();
  EXPECT_EQ(target_error(body, first_entry(), kNow), "local recovery record was not found");
  // Through the target load, a missing target or log is reported before the expiry.
  EXPECT_EQ(target_error(body, first_entry(), body.expires_at_ms),
            "local recovery record was not found");
  // No target of the command has this entry id. The next id gets past that check and is stopped at
  // the material its target commits to.
  EXPECT_EQ(target_error(body, rf::binding(9, 1).journal_entry_id, kNow),
            prefix + "authorized journal entry");
  EXPECT_EQ(target_error(body, rf::binding(2, 7).journal_entry_id, kNow),
            prefix + "restore material commitment");

  const auto change = testing::journal_modify(vault_, "old", "new", /*bind=*/false);
  body = testing::command_for(change);
  // The log has no result bound yet.
  EXPECT_EQ(target_error(body, first_entry(), kNow), prefix + "action/result WAL binding");
  // With a log present, the expiry is reported ahead of the missing result, the reverse of the
  // case above where no log existed.
  EXPECT_EQ(target_error(body, first_entry(), body.expires_at_ms),
            "local recovery domain validation failed: recovery command expired at " +
                std::to_string(body.expires_at_ms));
  // Binding the result is the only change, and the same body now loads.
  ASSERT_TRUE(vault_.bind_result_if_present(body.targets[0].action_id, hash_of("result"), kNow));
  EXPECT_EQ(target_error(body, first_entry(), kNow), "bound");

  auto other_material = body;
  other_material.targets[0].material_hash = hash_of("other");
  EXPECT_EQ(target_error(other_material, first_entry(), kNow), prefix + "prepared recovery material");
  auto other_plan = body;
  other_plan.targets[0].recovery_plan_hash = hash_of("other");
  EXPECT_EQ(target_error(other_plan, first_entry(), kNow), prefix + "prepared material commitment");
  auto other_result = body;
  other_result.targets[0].action_result_hash = hash_of("other");
  EXPECT_EQ(target_error(other_result, first_entry(), kNow), prefix + "action/result WAL binding");
  auto other_hash = body;
  other_hash.targets[0].action_hash = hash_of("other");
  EXPECT_EQ(target_error(other_hash, first_entry(), kNow), prefix + "preimage action identity");
}

TEST_F(BoundLoad, AnOlderPrefixOfTheLogIsRefused) {
  // A log rolled back to its first entries (the observed and bound entries removed) no longer
  // proves the target: a restore needs the result it is bound to.
  const auto change = testing::journal_modify(vault_, "old", "new");
  const auto body = testing::command_for(change);
  const auto folder = vault_.effect_dir(body.targets[0].action_id);
  // Entries go from the end, the bound one first and then the observed one, so what is left is
  // still an unbroken start of the log.
  std::filesystem::remove(folder / wal_entry_file_name(4));
  EXPECT_EQ(target_error(body, first_entry(), kNow),
            "local recovery binding mismatch: action/result WAL binding");
  std::filesystem::remove(folder / wal_entry_file_name(3));
  EXPECT_EQ(target_error(body, first_entry(), kNow),
            "local recovery binding mismatch: action/result WAL binding");
}

TEST_F(BoundLoad, SwappedMaterialsAreRefused) {
  const auto change = testing::journal_modify(vault_, "old", "new");
  // Stores the same preimage a second time, so the two files differ in reference but not in
  // content. The swap must still fail, because each sealed file is tied to its own reference.
  const auto other = vault_.store_preimage(change.preimage).value();
  const auto body = testing::command_for(change);
  const auto path = vault_.material_path(change.material.opaque_ref).value();
  const auto other_path = vault_.material_path(other.opaque_ref).value();
  std::filesystem::rename(path, dir_ / "saved");
  std::filesystem::rename(other_path, path);
  std::filesystem::rename(dir_ / "saved", other_path);
  EXPECT_EQ(target_error(body, first_entry(), kNow),
            "local recovery ciphertext authentication failed");
}

}  // namespace
}  // namespace tarno::chat_runner::recovery
