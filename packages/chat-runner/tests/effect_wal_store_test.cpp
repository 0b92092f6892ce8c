// The effect log's files in the vault.

#include <gtest/gtest.h>

#include "chat_runner/recovery/sealed_file.hpp"
#include <algorithm>

#include "files.hpp"
#include "syscall_faults.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner::recovery {
namespace {

using core::DomainError;
using testing::effect_identity;
using testing::hash_of;
using testing::material_binding;

// Gives each test a vault in its own temporary folder and one action whose log does not exist
// until begin() is called. The tests go through the vault's methods and also move, replace or
// damage the files below it, then read the log again.
class EffectWalStore : public ::testing::Test {
 protected:
  // dir_ is declared before vault_ and so exists when the vault is opened inside it. On
  // destruction the vault goes first, then the folder.
  EffectWalStore() : vault_(testing::open_vault(dir_ / "vault").value()) {}

  std::filesystem::path entry_path(std::uint32_t sequence) const {
    return vault_.effect_dir(action_) / wal_entry_file_name(sequence);
  }
  // Gives "read" for a log that reads well and the error text otherwise, so one comparison covers
  // both outcomes.
  std::string read_error() const {
    const auto wal = vault_.read_effect(action_);
    return wal ? "read" : wal.error().message();
  }
  // Starts the log with a prepared entry for one material at time 100, the time that later appends
  // are measured against.
  void begin() { ASSERT_TRUE(vault_.begin_effect(effect_identity(), {material_binding(1)}, 100)); }

  testing::TempFolder dir_;
  LocalRecoveryVault vault_;
  core::ActionId action_ = effect_identity().action_id;
};

TEST_F(EffectWalStore, BeginsOnceWithAFirstEntry) {
  begin();
  // The sequence number is padded with zeros to 20 digits, so names in text order are also in
  // numeric order.
  EXPECT_EQ(entry_path(1).filename(), "00000000000000000001.wal");
  // The folder and the entry are open to their owner alone.
  EXPECT_EQ(testing::mode_of(vault_.effect_dir(action_)), 0700u);
  EXPECT_EQ(testing::mode_of(entry_path(1)), 0600u);
  const auto wal = vault_.read_effect(action_).value();
  ASSERT_EQ(wal.entries.size(), 1u);
  EXPECT_EQ(wal.entries[0].record.sequence, 1u);
  EXPECT_EQ(wal.entries[0].record.previous_entry_hash, std::nullopt);

  // Another material and another time make no difference: the action already has a log, and the
  // second call must leave it as it was.
  const auto again = vault_.begin_effect(effect_identity(), {material_binding(2)}, 200);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is<RecoveryVaultError::AlreadyExists>());
  EXPECT_EQ(vault_.read_effect(action_).value().entries, wal.entries);
}

TEST_F(EffectWalStore, RefusedBeginLeavesNoClaim) {
  // No materials, and the same material twice. Both must be refused before the folder is made,
  // because the folder itself claims the action and would block a later begin.
  for (auto materials : {std::vector<EffectMaterialBinding>{},
                         std::vector{material_binding(1), material_binding(1)}}) {
    ASSERT_FALSE(vault_.begin_effect(effect_identity(), materials, 100));
    EXPECT_FALSE(std::filesystem::exists(vault_.effect_dir(action_)));
  }
  // Zero is not a valid time for an entry.
  EXPECT_EQ(vault_.begin_effect(effect_identity(), {material_binding(1)}, 0).error(),
            RecoveryVaultError(DomainError::invalid_time_range("effect WAL entry")));
  // Only the passage id is cleared. The action id stays the same, so a folder left behind by this
  // call would make the begin below fail.
  auto nil = effect_identity();
  nil.passage_id = {};
  EXPECT_EQ(vault_.begin_effect(nil, {material_binding(1)}, 100).error(),
            RecoveryVaultError(DomainError::nil_id("effect_passage_id")));
  begin();
}

TEST_F(EffectWalStore, AnEmptyClaimedFolderIsCorrupt) {
  // This is the state after a stop between making the folder and writing the first entry. The
  // claim stands, so the log reads as corrupt instead of missing, and the action cannot begin
  // again.
  std::filesystem::create_directory(vault_.effect_dir(action_));
  EXPECT_EQ(read_error(), "local recovery record is corrupt: empty effect WAL");
  EXPECT_TRUE(vault_.begin_effect(effect_identity(), {material_binding(1)}, 100)
                  .error()
                  .is<RecoveryVaultError::AlreadyExists>());
}

TEST_F(EffectWalStore, AppendsChainAndCheckTime) {
  // Appending does not create a log; only begin_effect does.
  EXPECT_TRUE(vault_.append_effect(action_, Started{}, 100).error().is<RecoveryVaultError::NotFound>());
  begin();
  ASSERT_TRUE(vault_.append_effect(action_, Started{}, 100));
  // A result can be bound only after the effect was observed or aborted. The refused append writes
  // nothing, which is why three entries are counted below.
  EXPECT_EQ(vault_.append_effect(action_, ResultBound{hash_of("r")}, 101).error().message(),
            "invalid local effect transition from started to result_bound");
  // The post-state must name a material that was prepared, here by the hash of material 1.
  ASSERT_TRUE(vault_.append_effect(action_, Observed{{{material_binding(1).material_hash, hash_of("after")}}}, 101));
  const auto wal = vault_.read_effect(action_).value();
  ASSERT_EQ(wal.entries.size(), 3u);
  EXPECT_EQ(wal.entries[2].record.previous_entry_hash, wal.entries[1].entry_hash);
}

// The wall clock may step back between two entries of a log: the later entry takes the time of
// the one before, so the log stays valid and a finished write can still have its result bound.
TEST_F(EffectWalStore, AClockSteppingBackKeepsTheLogInOrder) {
  begin();  // at 100
  ASSERT_TRUE(vault_.append_effect(action_, Started{}, 99));
  ASSERT_TRUE(vault_.append_effect(
      action_, Observed{{{material_binding(1).material_hash, hash_of("after")}}}, 150));
  // value_or(false) turns an error into a failed check instead of an exception.
  EXPECT_TRUE(vault_.bind_result_if_present(action_, hash_of("r"), 1).value_or(false));
  std::vector<std::int64_t> times;
  const auto wal = vault_.read_effect(action_);
  ASSERT_TRUE(wal);
  for (const auto& entry : wal->entries) times.push_back(entry.record.recorded_at_ms);
  // The requested times were 100, 99, 150 and 1. The 99 is raised to 100 and the 1 to 150, each to
  // the time of the entry before.
  EXPECT_EQ(times, (std::vector<std::int64_t>{100, 100, 150, 150}));
}

// The new folder of an action is a name in the effects folder, durable only once that folder
// is flushed, before the first entry is written into it.
TEST_F(EffectWalStore, TheEffectsFolderIsFlushedWhenAnActionsFolderIsMade) {
  // The flushed paths are compared for equality, so the folder's resolved path is used in case the
  // temporary folder is reached through a symbolic link.
  const auto effects = std::filesystem::canonical(vault_.root() / "effects");
  {
    // The inner scope ends this recorder before the next one is set up.
    files::testing::SyscallFaults faults;
    begin();
    const auto flushed = faults.flushed();
    const auto at = std::ranges::find(flushed, effects);
    ASSERT_NE(at, flushed.end());
    // Before the first entry's file is flushed.
    EXPECT_EQ(std::find_if(flushed.begin(), at,
                           [](const auto& path) { return path.filename().string().starts_with(".tmp-"); }),
              at);
  }
  files::testing::SyscallFaults faults;
  // Only the flush of the effects folder fails; the result 0 lets the others go ahead. A second
  // action is used because the first already has its folder, and the failed flush must come back
  // as an error instead of being passed over.
  faults.fail_fsync([&](const std::filesystem::path& target) { return target == effects ? EIO : 0; });
  const auto failed = vault_.begin_effect(effect_identity(2), {material_binding(1)}, 100);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<RecoveryVaultError::Io>()) << failed.error().message();
}

TEST_F(EffectWalStore, BindsTheResultOnce) {
  // Without a log there is nothing to bind. That is reported as false, not as an error, and must
  // not create the folder.
  EXPECT_FALSE(vault_.bind_result_if_present(action_, hash_of("r"), 100).value());
  EXPECT_FALSE(std::filesystem::exists(vault_.effect_dir(action_)));

  begin();
  // A log that exists but has not reached an end is an error, unlike a missing one.
  EXPECT_EQ(vault_.bind_result_if_present(action_, hash_of("r"), 100).error().message(),
            "invalid local effect transition from prepared to result_bound");
  ASSERT_TRUE(vault_.append_effect(action_, Aborted{"cancelled_before_mutation"}, 100));
  EXPECT_TRUE(vault_.bind_result_if_present(action_, hash_of("r"), 101).value());
  // Binding the same hash again succeeds without a new entry, so the call can be repeated. The log
  // keeps its three entries: prepared, aborted and result bound.
  EXPECT_TRUE(vault_.bind_result_if_present(action_, hash_of("r"), 102).value());
  EXPECT_EQ(vault_.read_effect(action_).value().entries.size(), 3u);
  // Once a result is bound, a different hash is refused.
  EXPECT_EQ(vault_.bind_result_if_present(action_, hash_of("other"), 103).error().message(),
            "local recovery binding mismatch: terminal action result hash");
}

TEST_F(EffectWalStore, ReadsOnlyTheFilesOfTheLog) {
  begin();
  ASSERT_TRUE(vault_.append_effect(action_, Started{}, 100));
  ASSERT_TRUE(vault_.append_effect(action_, Aborted{"target_unavailable_before_mutation"}, 100));
  const auto folder = vault_.effect_dir(action_);

  // Names that start with .tmp- are skipped whatever they are, a torn file or even a folder, so an
  // interrupted write does not spoil the log.
  testing::write_file(folder / ".tmp-0123456789abcdef0123456789abcdef", "torn");
  std::filesystem::create_directory(folder / ".tmp-x");
  EXPECT_EQ(vault_.read_effect(action_).value().entries.size(), 3u);

  // Shorter names read too, in numeric order.
  std::filesystem::rename(entry_path(1), folder / "1.wal");
  // The names are now "+2.wal", the padded name of 3, and "1.wal" in text order, so the reader
  // must sort by number. The entries still open, so the seal depends on the number in the name and
  // not on its spelling.
  std::filesystem::rename(entry_path(2), folder / "+2.wal");
  EXPECT_EQ(vault_.read_effect(action_).value().entries.size(), 3u);
  std::filesystem::rename(folder / "1.wal", entry_path(1));
  std::filesystem::rename(folder / "+2.wal", entry_path(2));

  // There are two refusals: one for an entry that is not a regular file ending in .wal, the other
  // for a .wal file whose stem is not a valid sequence number.
  const std::string listing = "local recovery record is corrupt: effect WAL directory entry";
  const std::string filename = "local recovery record is corrupt: effect WAL filename";
  // 4294967296 is 2 to the power of 32, one more than a 32-bit sequence number can hold. The bare
  // "+" has a sign but no digits.
  for (const auto& [name, expected] :
       std::vector<std::pair<std::string, std::string>>{{"notes.txt", listing},
                                                        {".wal", filename},
                                                        {"+.wal", filename},
                                                        {"4294967296.wal", filename},
                                                        {"x1.wal", filename}}) {
    SCOPED_TRACE(name);
    testing::write_file(folder / name, "x");
    EXPECT_EQ(read_error(), expected);
    // Each bad name is removed again, so the next round meets only its own.
    std::filesystem::remove(folder / name);
  }
  std::filesystem::create_directory(folder / "9.wal");
  EXPECT_EQ(read_error(), listing);
  std::filesystem::remove(folder / "9.wal");
  // The link points to a valid entry and is still refused: its target is not followed.
  std::filesystem::create_symlink(entry_path(1), folder / "9.wal");
  EXPECT_EQ(read_error(), listing);
  std::filesystem::remove(folder / "9.wal");
  EXPECT_EQ(read_error(), "read");
}

TEST_F(EffectWalStore, MovedRemovedOrForeignEntriesAreRefused) {
  begin();
  ASSERT_TRUE(vault_.append_effect(action_, Started{}, 100));
  const auto folder = vault_.effect_dir(action_);

  // Entry 2 under the name of entry 3: the label binds the name.
  std::filesystem::copy_file(entry_path(2), entry_path(3));
  EXPECT_EQ(read_error(), "local recovery ciphertext authentication failed");
  std::filesystem::remove(entry_path(3));

  // Entries 1 and 2 swapped.
  std::filesystem::rename(entry_path(1), folder / "swap");
  std::filesystem::rename(entry_path(2), entry_path(1));
  std::filesystem::rename(folder / "swap", entry_path(2));
  EXPECT_EQ(read_error(), "local recovery ciphertext authentication failed");
  std::filesystem::rename(entry_path(1), folder / "swap");
  std::filesystem::rename(entry_path(2), entry_path(1));
  std::filesystem::rename(folder / "swap", entry_path(2));
  // Confirms that the swap was undone, so the next refusal has its own cause.
  ASSERT_EQ(read_error(), "read");

  // Another action's entry 1 moved into this log.
  auto other = effect_identity(2);
  ASSERT_TRUE(vault_.begin_effect(other, {material_binding(1)}, 100));
  // Entry 1 is kept in memory to be put back after the exchange.
  const auto saved = testing::read_file(entry_path(1));
  std::filesystem::remove(entry_path(1));
  // Both entries have the sequence number 1 and the same key, so the refusal shows that the seal
  // also depends on the action.
  std::filesystem::copy_file(vault_.effect_dir(other.action_id) / wal_entry_file_name(1), entry_path(1));
  EXPECT_EQ(read_error(), "local recovery ciphertext authentication failed");
  std::filesystem::remove(entry_path(1));
  // With entry 1 gone the log begins with a started entry, so the first phase is what fails.
  EXPECT_EQ(read_error(), "local recovery record is corrupt: effect WAL first phase");
  testing::write_file(entry_path(1), saved);
  ASSERT_EQ(read_error(), "read");

  // A middle entry removed.
  ASSERT_TRUE(vault_.append_effect(action_, Aborted{"cancelled_before_mutation"}, 100));
  // Moved out of the log's folder, since a strange name left inside would be refused by the
  // listing check first.
  std::filesystem::rename(entry_path(2), dir_ / "entry-2");
  EXPECT_EQ(read_error(), "local recovery record is corrupt: effect WAL chain");
  std::filesystem::rename(dir_ / "entry-2", entry_path(2));

  // A valid entry sealed under this name but with a record that breaks the chain.
  auto wal = vault_.read_effect(action_).value();
  // Entry 3 goes, so that the log ends with the entry to be replaced.
  std::filesystem::remove(entry_path(3));
  auto record = wal.entries[1].record;
  // 50 lies before the 100 of entry 1. The new entry has a correct hash of its own and is sealed
  // with the right key, so only the chain check can refuse it.
  record.recorded_at_ms = 50;
  const auto forged = EffectWalEntry::make(record).value();
  std::filesystem::remove(entry_path(2));
  ASSERT_TRUE(vault_.write_wal_entry(forged));
  EXPECT_EQ(read_error(), "local recovery record is corrupt: effect WAL chain");

  // Opened with another key, nothing reads.
  const auto other_key = testing::open_vault(dir_ / "vault", 2).value();
  EXPECT_EQ(other_key.read_effect(action_).error().message(),
            "local recovery ciphertext authentication failed");
}

// Goes through the whole file, including whatever precedes the encrypted part. Each position must
// give the same authentication error, so no byte can change unnoticed or lead to some other
// failure.
TEST_F(EffectWalStore, FlippingAnyByteOfAnEntryIsRefused) {
  begin();
  const auto sealed = testing::read_file(entry_path(1));
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto flipped = sealed;
    // Flips the top bit. The XOR works on int, hence the cast back to char.
    flipped[i] = static_cast<char>(flipped[i] ^ 0x80);
    std::filesystem::remove(entry_path(1));
    testing::write_file(entry_path(1), flipped);
    ASSERT_EQ(read_error(), "local recovery ciphertext authentication failed") << "byte " << i;
  }
}

TEST_F(EffectWalStore, NilActionAndMissingLog) {
  // A nil id is refused as such, before the question of whether a log exists.
  EXPECT_EQ(vault_.read_effect(core::ActionId{}).error(),
            RecoveryVaultError(DomainError::nil_id("effect_action_id")));
  EXPECT_TRUE(vault_.read_effect(action_).error().is<RecoveryVaultError::NotFound>());
  // A plain file where the log's folder belongs counts as corrupt, not as missing.
  testing::write_file(vault_.effect_dir(action_), "not a folder");
  EXPECT_EQ(read_error(), "local recovery record is corrupt: vault directory type");
}

}  // namespace
}  // namespace tarno::chat_runner::recovery
