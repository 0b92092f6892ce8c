/*
 * Checks how the vault claims a recovery command once and keeps its signed result for redelivery.
 * Station, passage and idempotency key are hashed into a reference that names the command's
 * folder; reserving puts reservation.bin there and completing adds result.bin. The fixture
 * approves one command and signs one result, and the tests drive them through reserve, inspect and
 * complete, or prepare an odd folder first. A result needs an earlier reservation, and both must
 * match the command they are used with.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "chat_runner/recovery/command_cache.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "files.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner::recovery {
namespace {

namespace fs = std::filesystem;
namespace rf = testing::rf;
using testing::TempFolder;

using State = RecoveryReservationState;

// The signature covers the bytes derived from the body, so a test has to finish editing a body
// before it calls this.
core::SignedRecoveryResult sign_result(const core::RecoveryResultBody& body) {
  const auto bytes = core::SignedRecoveryResult::signing_bytes_for(body).value();
  return core::SignedRecoveryResult::make(
             body, rf::device_key().sign_detached(rf::device_key_id(), bytes))
      .value();
}

class CommandCache : public ::testing::Test {
 protected:
  core::AuthorizedRecoveryCommand authorize(const core::SignedRecoveryCommand& command) {
    return command.verify_station_approval(rf::device_metadata(), rf::owner()).value();
  }
  // Works out the folder from the identity fields alone, so a test can look into it, or fill it
  // before the vault has made it.
  fs::path folder_of(const core::RecoveryCommandBody& body) {
    return vault_.command_dir(
        recovery_command_cache_ref(body.station_id, body.passage_id, body.idempotency_key).value());
  }

  // Declaration order matters: the vault opens inside dir_, and command_ and result_ are built
  // from signed_. Members are destroyed in reverse, so the folder outlives the vault.
  TempFolder dir_;
  LocalRecoveryVault vault_ = testing::open_vault(dir_ / "vault").value();
  core::SignedRecoveryCommand signed_ = rf::signed_command();
  core::AuthorizedRecoveryCommand command_ = authorize(signed_);
  core::SignedRecoveryResult result_ = sign_result(rf::result_body_for(signed_));
};

TEST(CommandCacheRef, IsTheHashOfTheCanonicalIdentityAndKeepsTheKeyAsGiven) {
  const auto body = rf::command_body();
  const std::string canonical =
      R"({"domain":"tarno.local-recovery.command-cache.v1","idempotency_key":"recover-1",)"
      R"("passage_id":"08000000-0000-0000-0000-000000000001",)"
      R"("station_id":"07000000-0000-0000-0000-000000000001"})";
  const auto reference =
      recovery_command_cache_ref(body.station_id, body.passage_id, "recover-1").value();
  EXPECT_EQ(reference, "rc1-" + core::ContentHash::digest(canonical).to_hex());
  // Four characters of prefix and 64 hex digits make 68.
  EXPECT_EQ(reference.size(), 68u);
  // A leading space makes another key: nothing is trimmed before hashing, so the two spellings get
  // separate references.
  EXPECT_NE(recovery_command_cache_ref(body.station_id, body.passage_id, " recover-1").value(),
            reference);
  EXPECT_EQ(recovery_cache_aad("rc1-x", "result"),
            "tarno.local-recovery.command-cache.v1/rc1-x/result");
}

TEST_F(CommandCache, ReservesOnceThenIsUnfinishedThenServesTheStoredResult) {
  EXPECT_EQ(vault_.inspect_recovery_command(signed_.command).value(),
            RecoveryCommandCacheState::Absent);
  // Reserved answers the first claim alone. The same command at time 6 finds a claim without a
  // result and gets Unfinished, which tells the caller not to start it again.
  EXPECT_EQ(vault_.reserve_recovery_command(command_, 5).value(), State{State::Reserved{}});
  EXPECT_EQ(testing::mode_of(folder_of(signed_.command)), 0700u);
  EXPECT_EQ(vault_.reserve_recovery_command(command_, 6).value(), State{State::Unfinished{}});
  EXPECT_EQ(vault_.inspect_recovery_command(signed_.command).value(),
            RecoveryCommandCacheState::Unfinished);

  ASSERT_TRUE(vault_.complete_recovery_command(command_, result_));
  EXPECT_EQ(vault_.reserve_recovery_command(command_, 7).value(), State{State::Completed{result_}});
  EXPECT_EQ(vault_.inspect_recovery_command(signed_.command).value(),
            RecoveryCommandCacheState::Completed);

  const auto reservation =
      vault_
          .read_recovery_command_reservation(folder_of(signed_.command),
                                             folder_of(signed_.command).filename().string())
          .value();
  // Still 5: the later calls at 6 and 7 left the time of the first claim alone.
  EXPECT_EQ(reservation.reserved_at_ms, 5);
  EXPECT_EQ(reservation.idempotency_key_hash, core::ContentHash::digest("recover-1"));
}

TEST_F(CommandCache, CompletingTwiceWritesOnceAndADifferentResultIsRefused) {
  ASSERT_TRUE(vault_.reserve_recovery_command(command_, 5));
  ASSERT_TRUE(vault_.complete_recovery_command(command_, result_));
  const auto file = folder_of(signed_.command) / "result.bin";
  const auto stored = testing::read_file(file);
  EXPECT_TRUE(vault_.complete_recovery_command(command_, result_));
  // Identical bytes show that repeating the same result succeeds without altering the stored file.
  EXPECT_EQ(testing::read_file(file), stored);

  // One millisecond's difference, properly signed, is enough to make this another result. The
  // stored one stays, byte for byte.
  auto later = rf::result_body_for(signed_);
  later.completed_at_ms += 1;
  EXPECT_EQ(vault_.complete_recovery_command(command_, sign_result(later)).error(),
            RecoveryVaultError::binding_mismatch("cached recovery result"));
  EXPECT_EQ(testing::read_file(file), stored);
}

TEST_F(CommandCache, AnotherCommandUnderTheSameIdentityIsABindingMismatch) {
  ASSERT_TRUE(vault_.reserve_recovery_command(command_, 5));
  auto other_body = rf::command_body();
  // The command id is not part of the folder's reference, so this command lands in the first one's
  // folder and has to be told apart by the reservation inside it.
  other_body.command_id = core::fixture_values::id_of<core::Uuid>(6, 2);
  const auto other_signed = rf::signed_command(other_body);
  const auto other = authorize(other_signed);
  const auto mismatch = RecoveryVaultError::binding_mismatch("recovery command reservation");
  EXPECT_EQ(vault_.reserve_recovery_command(other, 6).error(), mismatch);
  EXPECT_EQ(vault_.inspect_recovery_command(other_body).error(), mismatch);
  EXPECT_EQ(vault_.complete_recovery_command(other, sign_result(rf::result_body_for(other_signed)))
                .error(),
            mismatch);
}

TEST_F(CommandCache, AResultThatDoesNotPairWithTheTargetsIsRefused) {
  ASSERT_TRUE(vault_.reserve_recovery_command(command_, 5));
  // Two ways to fall out of step with the command: an outcome that names another journal entry
  // hash, and one outcome too few. Both bodies get a signature of their own, so the refusal comes
  // from comparing them with the command's targets.
  auto other_target = rf::result_body_for(signed_);
  other_target.outcomes[0].target.journal_entry_hash = testing::hash_of("another entry");
  auto fewer = rf::result_body_for(signed_);
  fewer.outcomes.pop_back();
  for (const auto& body : {other_target, fewer})
    EXPECT_EQ(vault_.complete_recovery_command(command_, sign_result(body)).error(),
              RecoveryVaultError::binding_mismatch("cached recovery result command"));
}

TEST_F(CommandCache, TimeZeroIsRefusedWithoutAFolder) {
  // A refused time must not leave a folder behind, because even an empty one would make the next
  // attempt Unfinished.
  EXPECT_EQ(vault_.reserve_recovery_command(command_, 0).error(),
            RecoveryVaultError(core::DomainError::invalid_time_range("recovery reservation")));
  EXPECT_FALSE(fs::exists(folder_of(signed_.command)));
}

TEST_F(CommandCache, AnEmptyFolderIsUnfinishedAndCannotBeCompleted) {
  // A folder with no reservation in it still counts as claimed, since it does not prove that the
  // command was never begun. Completing needs a reservation to check against and reports NotFound.
  fs::create_directories(folder_of(signed_.command));
  EXPECT_EQ(vault_.reserve_recovery_command(command_, 5).value(), State{State::Unfinished{}});
  EXPECT_EQ(vault_.inspect_recovery_command(signed_.command).value(),
            RecoveryCommandCacheState::Unfinished);
  EXPECT_EQ(vault_.complete_recovery_command(command_, result_).error(),
            RecoveryVaultError(RecoveryVaultError::NotFound{}));
}

TEST_F(CommandCache, AFileInPlaceOfTheFolderIsCorrupt) {
  // A plain file now holds the folder's path. All three calls must report that instead of taking
  // the command for absent or unfinished.
  testing::write_file(folder_of(signed_.command), "x");
  const auto corrupt = RecoveryVaultError::corrupt("vault directory type");
  EXPECT_EQ(vault_.reserve_recovery_command(command_, 5).error(), corrupt);
  EXPECT_EQ(vault_.inspect_recovery_command(signed_.command).error(), corrupt);
  EXPECT_EQ(vault_.complete_recovery_command(command_, result_).error(), corrupt);
}

TEST_F(CommandCache, AReservationMovedFromAnotherFolderDoesNotOpen) {
  ASSERT_TRUE(vault_.reserve_recovery_command(command_, 5));
  auto other_body = rf::command_body();
  // Another key gives another reference and so another folder; the copied record is the same bytes
  // in the wrong place.
  other_body.idempotency_key = "recover-2";
  const auto other_signed = rf::signed_command(other_body);
  fs::create_directories(folder_of(other_body));
  fs::copy_file(folder_of(signed_.command) / "reservation.bin",
                folder_of(other_body) / "reservation.bin");
  // The error is Crypto and not a binding mismatch: the record is tied to the folder it was
  // written for and fails to open before its contents could be compared.
  EXPECT_EQ(vault_.reserve_recovery_command(authorize(other_signed), 5).error(),
            RecoveryVaultError(RecoveryVaultError::Crypto{}));
}

}  // namespace
}  // namespace tarno::chat_runner::recovery
