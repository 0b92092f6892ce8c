/*
 * Runs approved recovery commands through an executor against real files and a vault, and checks
 * the signed results, the cache and the halting rule. A command is claimed in the vault, its
 * targets are worked through in order, and the signed result is stored and served again on
 * redelivery. A failed target still makes a finished result and leaves the executor usable. A
 * claim without a result, a cached result that does not verify or a failed reservation halts it,
 * and it then refuses further commands. The clock is passed in, so tests can set or script the
 * time.
 */
#include "chat_runner/recovery_executor/recovery_executor.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "chat_runner/tools/restore_preimage.hpp"
#include "recovery_executor_fixture.hpp"

namespace tarno::chat_runner::recovery_executor {
namespace {

namespace rf = testing::rf;
using core::RecoveryEntryStatus;
using testing::read_file;
using testing::TempFolder;
using Error = RecoveryExecutorError;

// Keeps the status and reason of each outcome in target order and drops times, hashes and
// signature, so a test can compare a whole result with a short list.
std::vector<std::pair<RecoveryEntryStatus, std::string>> statuses(
    const core::SignedRecoveryResult& result) {
  std::vector<std::pair<RecoveryEntryStatus, std::string>> out;
  for (const auto& outcome : result.result.outcomes)
    out.emplace_back(outcome.status, outcome.reason_code);
  return out;
}

class Executor : public ::testing::Test {
 protected:
  std::string file() { return read_file(root_ / "docs" / "a.txt"); }

  // Workspace and state have folders of their own. The order of the members is needed: the station
  // is built from both folders, and the executor from the station and the clock.
  TempFolder root_, state_;
  testing::RecoveryStation station_{root_.path(), state_.path()};
  // The executor's clock function reads this same atomic, so a test can move time after the
  // executor exists. It starts 1000 ms after kIssuedAt.
  std::shared_ptr<std::atomic<std::int64_t>> now_ =
      std::make_shared<std::atomic<std::int64_t>>(rf::kIssuedAt + 1000);
  std::shared_ptr<RecoveryExecutor> executor_ = station_.executor(now_);
};

TEST_F(Executor, RestoresTheFileSignsTheResultAndServesRedeliveryFromTheCache) {
  // The write leaves "changed" in the file and "original" in the vault, and the command's target
  // is bound to the hashes of that material.
  const auto signed_command = station_.command_for(station_.journal_write("original", "changed"));
  const auto command = station_.authorize(signed_command);
  ASSERT_EQ(file(), "changed");

  const auto result = executor_->execute(command);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(file(), "original");
  const auto& outcome = result->result.outcomes.at(0);
  EXPECT_EQ(outcome.status, RecoveryEntryStatus::Restored);
  EXPECT_EQ(outcome.reason_code, "restored_exact_preimage");
  // The evidence is recomputed here from the operation, the digest found before the restore and
  // the digest left after it, in that order.
  EXPECT_EQ(outcome.evidence_hash,
            tools::recovery_evidence_hash(core::FileOperation::Modify,
                                          core::ContentHash::digest("changed"),
                                          core::ContentHash::digest("original"))
                .value());
  EXPECT_EQ(result->result.started_at_ms, rf::kIssuedAt + 1000);
  EXPECT_TRUE(
      result->verify_for_command(command, testing::metadata_of(*station_.identity)).has_value());
  EXPECT_EQ(station_.vault->inspect_recovery_command(signed_command.command).value(),
            recovery::RecoveryCommandCacheState::Completed);

  // Put the action's content back: a second run would restore it again.
  testing::write_file(root_ / "docs" / "a.txt", "changed");
  *now_ += 5000;
  const auto again = executor_->execute(command);
  ASSERT_TRUE(again) << again.error();
  // Equal in full although the clock has moved on by 5000 ms, so this is the stored result and not
  // a new one with a later start.
  EXPECT_EQ(*again, *result);
  EXPECT_EQ(file(), "changed");
  EXPECT_FALSE(executor_->halted());
}

TEST_F(Executor, AnExpiredCommandFailsItsTargetsInASignedCachedResult) {
  const auto signed_command =
      station_.command_for(station_.journal_write("original", "changed"), 2);
  const auto command = station_.authorize(signed_command);
  *now_ = signed_command.command.expires_at_ms;

  // The clock now stands exactly at expires_at_ms, so the limit itself already counts as expired.
  // The call still succeeds: expiry is reported through the outcomes, not as an executor error.
  const auto result = executor_->execute(command);
  ASSERT_TRUE(result) << result.error();
  // The extra parentheses keep the macro from splitting the braced list at its commas. The first
  // target carries the real cause; the second is only marked as blocked by it.
  EXPECT_EQ(statuses(*result),
            (decltype(statuses(*result)){
                {RecoveryEntryStatus::Failed, "authorization_expired"},
                {RecoveryEntryStatus::Failed, "blocked_by_newer_recovery_failure"}}));
  EXPECT_FALSE(result->result.outcomes[0].evidence_hash);
  EXPECT_EQ(file(), "changed");
  EXPECT_TRUE(
      result->verify_for_command(command, testing::metadata_of(*station_.identity)).has_value());
  EXPECT_FALSE(executor_->halted());
  // The expired run was completed in the cache as well, so redelivery gets the same answer instead
  // of meeting an unfinished claim.
  EXPECT_EQ(executor_->execute(command).value(), *result);
}

TEST_F(Executor, ACompensateTargetFailsAndBlocksTheOlderOnes) {
  // Of the three targets only the first is bound to the write made here. It stays restored when
  // the second fails, and the third is reported as blocked by that failure.
  const auto command = station_.command_for(station_.journal_write("original", "changed"), 3);
  const auto result = executor_->execute(station_.authorize(command));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(statuses(*result),
            (decltype(statuses(*result)){
                {RecoveryEntryStatus::Restored, "restored_exact_preimage"},
                {RecoveryEntryStatus::Failed, "compensation_unsupported"},
                {RecoveryEntryStatus::Failed, "blocked_by_newer_recovery_failure"}}));
  EXPECT_EQ(file(), "original");
}

TEST_F(Executor, AFileChangedAfterTheActionIsAConflict) {
  const auto command = station_.command_for(station_.journal_write("original", "changed"), 2);
  // The restore expects to find what the action wrote, "changed". Other content means that the
  // file was edited since, and putting "original" back would lose that edit.
  testing::write_file(root_ / "docs" / "a.txt", "edited by hand");
  const auto result = executor_->execute(station_.authorize(command)).value();
  EXPECT_EQ(statuses(result),
            (decltype(statuses(result)){
                {RecoveryEntryStatus::Conflict, "post_state_mismatch"},
                {RecoveryEntryStatus::Failed, "blocked_by_newer_recovery_failure"}}));
  // Nothing was restored, so there is no change for an evidence hash to vouch for.
  EXPECT_FALSE(result.result.outcomes[0].evidence_hash);
  EXPECT_EQ(file(), "edited by hand");
}

TEST_F(Executor, AChamberUnknownToTheExecutorIsUnavailable) {
  const auto command = station_.command_for(station_.journal_write("original", "changed"));
  // The chamber map is empty while vault and identity stay the same, so the missing workspace is
  // all that sets this executor apart.
  const auto blind = RecoveryExecutor::create(rf::command_body().station_id, {}, station_.vault,
                                              station_.identity, [this] { return now_->load(); });
  const auto result = blind->execute(station_.authorize(command)).value();
  EXPECT_EQ(statuses(result),
            (decltype(statuses(result)){{RecoveryEntryStatus::Failed, "chamber_unavailable"}}));
  EXPECT_EQ(file(), "changed");
}

TEST_F(Executor, AClockSteppingBackEndsTheRunAtItsStart) {
  const auto command = station_.command_for(station_.journal_write("original", "changed"));
  // Each read is 100 ms earlier than the one before: the first gives kIssuedAt + 10000, the second
  // kIssuedAt + 9900.
  std::int64_t reads = 0;
  const auto backwards = RecoveryExecutor::create(
      rf::command_body().station_id, {{testing::effect_identity().chamber_id, station_.workspace}},
      station_.vault, station_.identity,
      [&reads] { return rf::kIssuedAt + 10'000 - 100 * reads++; });
  const auto result = backwards->execute(station_.authorize(command)).value();
  // The start is the first read. Any later read would put the end before the start, so the result
  // ends at its own start time.
  EXPECT_EQ(result.result.completed_at_ms, result.result.started_at_ms);
  EXPECT_EQ(result.result.started_at_ms, rf::kIssuedAt + 10'000);
}

TEST_F(Executor, AnotherStationsCommandIsRefusedAndLeavesTheExecutorUsable) {
  const auto command = station_.command_for(station_.journal_write("original", "changed"));
  const auto elsewhere =
      RecoveryExecutor::create(core::fixture_values::id_of<core::StationId>(7, 9), {},
                               station_.vault, station_.identity, [this] { return now_->load(); });
  // The mismatch concerns this command alone and says nothing about a half-done run, so it must
  // not halt the executor.
  EXPECT_EQ(elsewhere->execute(station_.authorize(command)).error(), Error::StationMismatch{});
  EXPECT_FALSE(elsewhere->halted());
}

TEST_F(Executor, AnUnfinishedReservationHaltsTheExecutor) {
  const auto material = station_.journal_write("original", "changed");
  const auto command = station_.command_for(material);
  // Reserving straight in the vault leaves what a run that died midway leaves: a claim with no
  // result. The executor cannot tell how far such a run got, so it leaves the file alone and
  // halts.
  ASSERT_TRUE(station_.vault->reserve_recovery_command(station_.authorize(command), 1));
  EXPECT_EQ(executor_->execute(station_.authorize(command)).error(),
            Error::ReservationUnfinished{});
  EXPECT_EQ(file(), "changed");
  EXPECT_TRUE(executor_->halted());

  // Another idempotency key means a claim of its own that nobody has reserved, so it is the halt
  // alone that refuses this command.
  auto other = rf::command_body();
  other.idempotency_key = "recover-other";
  other.targets = {command.command.targets[0]};
  const auto other_signed = station_.identity->sign_recovery_command(other).value();
  EXPECT_EQ(executor_->execute(station_.authorize(other_signed)).error(), Error::Halted{});
}

TEST_F(Executor, ACachedResultThatDoesNotVerifyHaltsTheExecutor) {
  const auto command = station_.command_for(station_.journal_write("original", "changed"));
  const auto authorized = station_.authorize(command);
  // Stored under another key: the Station never signed it.
  auto body = rf::result_body_for(command);
  // One outcome for the command's one target; otherwise the vault would refuse the result as not
  // pairing with the command.
  body.outcomes.resize(1);
  const auto bytes = core::SignedRecoveryResult::signing_bytes_for(body).value();
  const auto forged = core::SignedRecoveryResult::make(
                          body, rf::device_key().sign_detached(rf::device_key_id(), bytes))
                          .value();
  ASSERT_TRUE(station_.vault->reserve_recovery_command(authorized, 1));
  ASSERT_TRUE(station_.vault->complete_recovery_command(authorized, forged));
  // The vault stored this result without complaint, so the signature check has to come from the
  // executor when it reads the cache.
  EXPECT_TRUE(executor_->execute(authorized).error().is<Error::Domain>());
  EXPECT_TRUE(executor_->halted());
  EXPECT_EQ(file(), "changed");
}

TEST_F(Executor, AClockAtTheEpochFailsTheReservationAndHalts) {
  const auto command = station_.command_for(station_.journal_write("original", "changed"));
  *now_ = 0;
  // The reservation takes its time from the clock, and the vault refuses zero. That error comes
  // back inside Error::Vault.
  const auto failed = executor_->execute(station_.authorize(command));
  ASSERT_TRUE(failed.error().is<Error::Vault>());
  EXPECT_EQ(
      failed.error().get_if<Error::Vault>()->error,
      recovery::RecoveryVaultError(core::DomainError::invalid_time_range("recovery reservation")));
  EXPECT_TRUE(executor_->halted());
  *now_ = rf::kIssuedAt + 1000;
  // Setting the clock right does not lift the halt: the same executor goes on refusing, even
  // though the time would now be accepted.
  EXPECT_EQ(executor_->execute(station_.authorize(command)).error(), Error::Halted{});
}

// Anything that throws once the command is reserved leaves a reservation without a result:
// the executor halts and says so instead of letting the exception escape.
TEST_F(Executor, ARunThatThrowsAfterItsReservationHaltsAndFails) {
  const auto command = station_.command_for(station_.journal_write("original", "changed"));
  // The counter sits in a shared_ptr so that copies of the lambda share one count. The first read
  // returns normally and serves the reservation; the second throws, when the claim is already in
  // the vault.
  auto calls = std::make_shared<int>(0);
  const auto executor = RecoveryExecutor::create(
      rf::command_body().station_id, {{testing::effect_identity().chamber_id, station_.workspace}},
      station_.vault, station_.identity, [calls, now = now_]() -> std::int64_t {
        if (++*calls > 1) throw std::runtime_error("the clock cannot be read");
        return now->load();
      });
  // The optional lets the call be assigned inside EXPECT_NO_THROW. The assertion after it checks
  // both that a value arrived and that this value is an error.
  std::optional<std::expected<core::SignedRecoveryResult, RecoveryExecutorError>> result;
  EXPECT_NO_THROW(result = executor->execute(station_.authorize(command)));
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error(), Error::ReservationUnfinished{});
  EXPECT_TRUE(executor->halted());
  EXPECT_EQ(file(), "changed");
}

TEST(UnixTimeMs, ReadsTheWallClockInMilliseconds) {
  // The reads on either side bracket the value. All are in whole milliseconds and may well be
  // equal, hence the non-strict comparisons; the test relies on the system clock not being set
  // back in between.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto now = unix_time_ms();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace tarno::chat_runner::recovery_executor
