// Recovery reviews end to end in process: the service's signed review, the owner's decision
// through a scripted approval sink, the recovery executor over a journalled file change, and the
// signed decision or receipt the Station sends.

#include "chat_runner/station_requests/recovery_review.hpp"

#include <gtest/gtest.h>

#include "async_run.hpp"
#include "chat_runner/credentials/state_paths.hpp"
#include "chat_runner/station_requests/review_tasks.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/tools/fs_write_recoverable.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/station_link/recovery_review_receipt.hpp"
#include "files.hpp"
#include "log_capture.hpp"
#include "forwarding_token_store.hpp"
#include "station_requests_fixture.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner {
namespace {

using core::RecoveryReviewDecisionKind;
using policy::ReviewDecision;
using testing::boxed;
using testing::ScriptedApprovals;
using testing::TunnelStation;
using testing::rf::id_of;
namespace rf = testing::rf;
namespace requests = station_requests;

// The Station of the recovery fixtures, owned by their owner, with the Chambers of both of the
// fixture command's targets.
class RecoveryReview : public ::testing::Test {
 protected:
  // The default owner is the one the fixture command names. A derived fixture passes nullopt to
  // get a Station with no owner.
  explicit RecoveryReview(std::optional<core::Uuid> owner = rf::owner().id)
      : station_(rf::command_body().station_id,
                 {testing::effect_identity().chamber_id, id_of<core::ChamberId>(2, 2)}, owner,
                 approvals_) {}

  std::string file() const { return testing::read_file(station_.root / "docs" / "a.txt"); }

  // "docs/a.txt" changed from "original" to "changed" by the fixtures' journalled action.
  core::LocalRecoveryMaterial journal_write() {
    // The write goes through the workspace's recoverable path, which leaves both the earlier bytes
    // and the journal entries in the vault. Changing the file directly would leave nothing to
    // restore from.
    testing::put_file(station_.root / "docs" / "a.txt", "original");
    const auto& workspace =
        station_.shared.runtime->chambers().at(testing::effect_identity().chamber_id).workspace;
    runtime::CancellationToken token;
    auto written =
        workspace.fs_write_recoverable("docs/a.txt", "changed", testing::effect_identity(),
                                       *station_.shared.recovery_vault, token);
    // EXPECT is used because ASSERT can only return from a void function. If the write failed, the
    // value access below would still end the test.
    EXPECT_TRUE(written) << written.error();
    // A restore needs a result bound to the action. Without this step the vault would refuse the
    // command's target.
    EXPECT_TRUE(station_.shared.recovery_vault->bind_result_if_present(
        testing::effect_identity().action_id, testing::hash_of("result"), unix_time_ms()));
    return written->material.value();
  }

  // The command that undoes that change, current now.
  core::RecoveryCommandBody command_now(const core::LocalRecoveryMaterial& material) {
    // The fixture body has two targets. The first is pointed at the material just stored, and the
    // second is dropped because nothing was journalled for it.
    auto body = rf::command_body();
    body.targets[0].material_hash = material.material_hash;
    body.targets[0].recovery_plan_hash = testing::plan_hash_of(material);
    body.targets.resize(1);
    // Issued one second ago and valid for 600 seconds from then, so about 599 seconds remain when
    // the test uses it.
    body.issued_at_ms = unix_time_ms() - 1'000;
    body.expires_at_ms = body.issued_at_ms + 600'000;
    return body;
  }

  // Signs whatever command it is given, so a changed command still arrives with a valid service
  // signature. Each call makes a new review id, so two reviews of the same command differ in hash
  // and signature.
  static core::RecoveryReviewEnvelope review_of(core::RecoveryCommandBody command) {
    core::RecoveryReviewBody body{1, core::Uuid::new_v4(), std::move(command)};
    const auto hash = core::ContentHash::of_canonical(body).value();
    auto signature =
        testing::service_review_signature(core::RecoveryReviewEnvelope::kSigningDomain, body, hash);
    // The hash and signature are worked out before this line because the body is moved away here.
    return {std::move(body), hash, std::move(signature)};
  }

  // Calls the review job directly, without the task or the send, and returns the message it would
  // have sent. An empty result means that the Station stays silent.
  std::optional<core::StationUpMsgV2> process(const core::RecoveryReviewEnvelope& envelope,
                                              const runtime::CancellationToken& cancel = {}) {
    return requests::process_recovery_review(station_.shared, envelope, cancel);
  }

  // The decision and reason of a signed decision, after checking its signature.
  std::pair<RecoveryReviewDecisionKind, std::string> decision_of(
      const std::optional<core::StationUpMsgV2>& message,
      const core::RecoveryReviewEnvelope& envelope) {
    // A missing message becomes a pair that no test expects, so the comparison fails with readable
    // text instead of reading an empty optional.
    if (!message) return {RecoveryReviewDecisionKind::Denied, "nothing sent"};
    const auto& decision = boxed<core::SignedRecoveryReviewDecision>(*message);
    // The signature is checked over the decision's own signing bytes with the Station's key. The
    // three comparisons after it tie the decision to this review and this command, so an answer to
    // another review cannot pass.
    EXPECT_TRUE(core::verify_detached_signature(
        station_.key(), decision.station_signature,
        core::SignedRecoveryReviewDecision::signing_bytes_for(decision.decision).value()));
    EXPECT_EQ(decision.decision.review_id, envelope.review.review_id);
    EXPECT_EQ(decision.decision.review_hash, envelope.review_hash);
    EXPECT_EQ(decision.decision.command_hash,
              core::ContentHash::of_canonical(envelope.review.command).value());
    return {decision.decision.decision, decision.decision.reason_code};
  }

  // Must be declared before station_, whose constructor receives it. Tests keep this pointer to
  // script the owner's answer and to read which reviews were shown.
  std::shared_ptr<ScriptedApprovals> approvals_ =
      std::make_shared<ScriptedApprovals>(ReviewDecision::Approved);
  TunnelStation station_;
};

TEST_F(RecoveryReview, AnApprovedReviewRestoresTheFileAndARepeatIsAnsweredFromTheStoredResult) {
  const auto envelope = review_of(command_now(journal_write()));
  ASSERT_EQ(file(), "changed");

  // Through the task the dispatch starts: the job on the blocking pool, the awaited send.
  testing::run_async(requests::run_recovery_review(station_.shared, station_.up(),
                                                   runtime::CancellationToken{}, envelope));
  // Exactly one message is expected. On success it is a receipt, not a decision, which is why
  // decision_of is not used here.
  const auto sent = testing::only_message(station_.sent());
  const auto& receipt = boxed<core::StationRecoveryReceipt>(sent);
  EXPECT_EQ(file(), "original");
  // Checks the receipt against the review that asked for it as well as against the Station's key.
  EXPECT_TRUE(receipt.verify_for_review(envelope.review, station_.key()));
  EXPECT_EQ(receipt.result.result.outcomes.at(0).status, core::RecoveryEntryStatus::Restored);
  EXPECT_FALSE(station_.paused());
  const auto shown = approvals_->recoveries();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].review_id, envelope.review.review_id);
  EXPECT_EQ(shown[0].passage_id, envelope.review.command.passage_id);
  EXPECT_EQ(shown[0].target_count, 1u);
  EXPECT_EQ(shown[0].operation, "restore");
  EXPECT_EQ(shown[0].deadline_ms, envelope.review.command.expires_at_ms);

  // The command already ran: the owner is not asked again and nothing is restored twice.
  testing::write_file(station_.root / "docs" / "a.txt", "changed");
  const auto again = process(envelope);
  ASSERT_TRUE(again);
  // The whole receipt must equal the first one, so the repeat is answered from what was kept and
  // not built anew.
  EXPECT_EQ(boxed<core::StationRecoveryReceipt>(*again), receipt);
  EXPECT_EQ(approvals_->recoveries().size(), 1u);
  EXPECT_EQ(file(), "changed");
}

TEST_F(RecoveryReview, ADeclinedReviewIsAnsweredWithASignedDenial) {
  // The script is read when the owner is asked, so setting it here, after the Station was built,
  // is in time.
  approvals_->decision = ReviewDecision::Denied;
  const auto envelope = review_of(command_now(journal_write()));
  testing::run_async(requests::run_recovery_review(station_.shared, station_.up(),
                                                   runtime::CancellationToken{}, envelope));
  const auto sent = testing::only_message(station_.sent());
  // A refusal by the owner is reported as Denied. The cases where no answer could be had are
  // reported as Failed instead.
  EXPECT_EQ(decision_of(sent, envelope),
            std::pair(RecoveryReviewDecisionKind::Denied, std::string("owner_denied")));
  EXPECT_EQ(file(), "changed");
  EXPECT_FALSE(station_.paused());
}

TEST_F(RecoveryReview, EveryOtherOwnerAnswerFailsWithoutRunning) {
  // One journalled write serves the whole table, because no case restores it. Each case still gets
  // a fresh review.
  const auto material = journal_write();
  const struct {
    ReviewDecision decision;
    const char* reason;
  } cases[] = {
      {ReviewDecision::CannotReview, "native_owner_review_unsupported"},
      {ReviewDecision::DeadlinePassed, "native_owner_review_timeout"},
      {ReviewDecision::Closed, "native_owner_review_closed"},
      {ReviewDecision::BindingMismatch, "native_owner_review_binding_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    approvals_->decision = c.decision;
    const auto envelope = review_of(command_now(material));
    EXPECT_EQ(decision_of(process(envelope), envelope),
              std::pair(RecoveryReviewDecisionKind::Failed, std::string(c.reason)));
  }
  EXPECT_EQ(file(), "changed");
  EXPECT_FALSE(station_.paused());
}

TEST_F(RecoveryReview, AHeadlessStationRefusesEveryReview) {
  // No approval sink is passed, which is what makes this Station headless. It hosts only the first
  // target's Chamber.
  TunnelStation headless(rf::command_body().station_id, {testing::effect_identity().chamber_id},
                         rf::owner().id);
  auto command = rf::command_body();
  // The second target lies in a Chamber this Station does not host. Leaving it in would give the
  // review another reason to be refused.
  command.targets.resize(1);
  command.issued_at_ms = unix_time_ms() - 1'000;
  command.expires_at_ms = command.issued_at_ms + 600'000;
  const auto envelope = review_of(command);
  const auto answer = requests::process_recovery_review(headless.shared, envelope, {});
  ASSERT_TRUE(answer);
  EXPECT_EQ(boxed<core::SignedRecoveryReviewDecision>(*answer).decision.reason_code,
            "native_owner_review_unsupported");
}

TEST_F(RecoveryReview, ReviewsThatDoNotFitTheStationOrItsTime) {
  const auto material = journal_write();
  // The change is made before signing, so these reviews pass the signature check and are judged on
  // their content alone.
  auto with = [&](std::function<void(core::RecoveryCommandBody&)> change) {
    auto body = command_now(material);
    change(body);
    return review_of(std::move(body));
  };
  // The borrowed signature is a genuine one but belongs to another review, whose id differs, so it
  // does not cover this body.
  auto forged = review_of(command_now(material));
  forged.cloud_signature = review_of(command_now(material)).cloud_signature;
  // The extra target is itself shaped for compensation, with its material hash cleared. The case
  // is about mixing two operations in one command.
  auto compensate = rf::binding(2, 7);
  compensate.operation = core::RecoveryOperation::Compensate;
  compensate.material_hash.reset();
  runtime::CancellationToken cancelled;
  cancelled.cancel();

  const struct {
    const char* name;
    core::RecoveryReviewEnvelope envelope;
    runtime::CancellationToken cancel;
    std::optional<std::string> reason;  // none: nothing sent
    // A review that is forged or does not belong here pauses the Station. One that is merely late
    // or cancelled is answered without pausing.
    bool pauses;
  } cases[] = {
      {"service signature fails", forged, {}, std::nullopt, true},
      {"targets restore and compensate",
       with([&](auto& body) { body.targets.push_back(compensate); }),
       {},
       "local_review_binding_failed",
       true},
      {"another Station",
       with([](auto& body) { body.station_id = core::StationId::new_v4(); }),
       {},
       "local_review_binding_failed",
       true},
      {"another owner",
       with([](auto& body) { body.authorized_owner.id = core::Uuid::new_v4(); }),
       {},
       "local_review_binding_failed",
       true},
      {"a Chamber the Station lacks",
       with([](auto& body) { body.targets[0].chamber_id = core::ChamberId::new_v4(); }),
       {},
       "local_review_binding_failed",
       true},
      {"expired",
       with([](auto& body) {
         // Both times move back by 700 seconds, so the window keeps its length of 600 seconds and
         // ended about 101 seconds ago.
         body.issued_at_ms -= 700'000;
         body.expires_at_ms -= 700'000;
       }),
       {},
       "recovery_review_expired_or_cancelled",
       false},
      {"session cancelled", with([](auto&) {}), cancelled, "recovery_review_expired_or_cancelled",
       false},
  };
  // Told through the link's own logger only (made first: a named logger copies the default
  // logger's sinks when it is made).
  testing::LogCapture link_log(requests::tunnel_logger(), "%v");
  // Captures the default logger as well, to show at the end that none of these refusals were
  // written there.
  testing::LogCapture default_log(spdlog::default_logger(), "%v");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, since a pause left by an earlier one would make the last two cases
    // look as if they had paused the Station.
    station_.shared.paused->store(false);
    const auto answer = process(c.envelope, c.cancel);
    if (c.reason) {
      EXPECT_EQ(decision_of(answer, c.envelope),
                std::pair(RecoveryReviewDecisionKind::Failed, *c.reason));
    } else {
      EXPECT_FALSE(answer);
    }
    EXPECT_EQ(station_.paused(), c.pauses);
  }
  // All of these refusals come before the owner is asked.
  EXPECT_TRUE(approvals_->recoveries().empty());
  EXPECT_EQ(file(), "changed");
  // The counts follow the table: one bad signature and four reviews that do not fit. The expired
  // and cancelled cases add to neither.
  EXPECT_EQ(link_log.count("Station recovery review failed verification"), 1u);
  EXPECT_EQ(link_log.count("Station recovery review does not fit this Station"), 4u);
  EXPECT_EQ(default_log.lines(), std::vector<std::string>{});
}

TEST_F(RecoveryReview, AnApprovalAfterTheCommandExpiredRestoresNothing) {
  auto body = command_now(journal_write());
  // The 1.5 seconds must be long enough for the review to be signed and shown while still valid. A
  // much shorter window could end in the earlier expiry refusal, which has a different reason.
  body.expires_at_ms = unix_time_ms() + 1'500;
  const auto envelope = review_of(body);
  // Holds the owner's answer until the command has expired and then approves it, so the time has
  // to be checked again after the approval.
  approvals_->while_deciding = [&] { testing::sleep_until_ms(body.expires_at_ms); };
  EXPECT_EQ(decision_of(process(envelope), envelope),
            std::pair(RecoveryReviewDecisionKind::Failed,
                      std::string("recovery_review_expired_or_cancelled_before_execution")));
  // One recorded review proves that the owner was asked, so the refusal came after the approval
  // and not from the first time check.
  EXPECT_EQ(approvals_->recoveries().size(), 1u);
  EXPECT_EQ(file(), "changed");
}

TEST_F(RecoveryReview, AReservationWithoutResultIsAnEffectUnknownAndPauses) {
  const auto body = command_now(journal_write());
  // A reservation takes a command with a verified Station approval, so the test signs and verifies
  // the same body that the review will carry.
  const auto approved = station_.identity->sign_recovery_command(body).value();
  const auto authorised = approved.verify_station_approval(station_.key(), rf::owner()).value();
  // Reserves the command and stores no result, the state left behind if the Station stopped midway
  // through a recovery.
  ASSERT_TRUE(station_.shared.recovery_vault->reserve_recovery_command(authorised, unix_time_ms()));

  const auto envelope = review_of(body);
  // Whether the restore took place cannot be told from a reservation alone, so the job neither
  // runs the command again nor asks the owner.
  EXPECT_EQ(decision_of(process(envelope), envelope),
            std::pair(RecoveryReviewDecisionKind::EffectUnknown,
                      std::string("recovery_reservation_effect_unknown")));
  EXPECT_TRUE(station_.paused());
  EXPECT_TRUE(approvals_->recoveries().empty());
  EXPECT_EQ(file(), "changed");
}

// A review job that throws cannot tell what it left behind: the service is answered that the
// effect is unknown, and the Station pauses.
TEST_F(RecoveryReview, AJobThatThrowsIsAnsweredAsAnUnknownEffectAndPauses) {
  const auto envelope = review_of(command_now(journal_write()));
  // Thrown while the owner is being asked, so the exception leaves the job before any decision
  // exists.
  approvals_->while_deciding = [] { throw std::runtime_error("the review broker failed"); };
  // Run through the task and not through process, so the answer checked below is one that was
  // really sent.
  testing::run_async(requests::run_recovery_review(station_.shared, station_.up(),
                                                   runtime::CancellationToken{}, envelope));
  const auto sent = station_.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(decision_of(sent[0], envelope),
            std::pair(RecoveryReviewDecisionKind::EffectUnknown,
                      std::string("local_recovery_effect_unknown")));
  EXPECT_TRUE(station_.paused());
}

class OwnerlessRecoveryReview : public RecoveryReview {
 protected:
  OwnerlessRecoveryReview() : RecoveryReview(std::nullopt) {}
};

TEST_F(OwnerlessRecoveryReview, IsRefusedAndPauses) {
  // The command itself is sound and names an owner. Only the Station's own missing owner stands in
  // the way.
  const auto envelope = review_of(command_now(journal_write()));
  EXPECT_EQ(
      decision_of(process(envelope), envelope),
      std::pair(RecoveryReviewDecisionKind::Failed, std::string("local_owner_mapping_missing")));
  EXPECT_TRUE(station_.paused());
  EXPECT_EQ(file(), "changed");
}

// Answers the recovery vault key as told and everything else from a file store.
class VaultKeyStore final : public testing::ForwardingTokenStore {
 public:
  VaultKeyStore(std::filesystem::path state, std::optional<CredentialKey> answer)
      : ForwardingTokenStore(std::move(state)), answer_(std::move(answer)) {}

  // Nothing before the first store, then the scripted answer.
  std::expected<std::optional<CredentialKey>, RunnerError> load_recovery_vault_key()
      const override {
    // Reporting no key at first sends the caller down the path that creates and stores one. The
    // scripted answer then meets its read-back.
    if (!stored_) return std::optional<CredentialKey>();
    return answer_;
  }
  std::expected<void, RunnerError> store_recovery_vault_key(const CredentialKey&) const override {
    // Only the fact of the call is kept and the key is dropped, so what is read back later never
    // depends on what was stored. The flag is mutable because the overridden method is const.
    stored_ = true;
    return {};
  }

 private:
  std::optional<CredentialKey> answer_;
  mutable bool stored_ = false;
};

TEST(LoadOrCreateRecoveryVault, CreatesTheKeyOnceAndOpensTheVaultBesideTheStateFile) {
  testing::TempFolder dir;
  const auto state_path = dir / "config" / "runner-token";
  const FileTokenStore store(state_path);
  // Guards the start of the test: with a key already present, the first call would not show that
  // one is created.
  ASSERT_FALSE(store.load_recovery_vault_key().value());

  const auto first = requests::load_or_create_recovery_vault(store, state_path);
  ASSERT_TRUE(first) << first.error().message;
  const auto key = store.load_recovery_vault_key().value();
  ASSERT_TRUE(key);
  EXPECT_EQ(first->key(), *key);
  EXPECT_EQ(first->root(), state_sibling(state_path, "recovery-vault"));
  // Spells out the sibling's name: the state file's full name with ".recovery-vault" added, in the
  // same folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config" / "runner-token.recovery-vault"));

  const auto second = requests::load_or_create_recovery_vault(store, state_path);
  ASSERT_TRUE(second) << second.error().message;
  // A second start must reuse the stored key. With a new one, material sealed under the first
  // could no longer be opened.
  EXPECT_EQ(second->key(), *key);
}

TEST(LoadOrCreateRecoveryVault, AStoreThatDoesNotGiveTheNewKeyBackStopsTheStart) {
  testing::TempFolder dir;
  const auto state_path = dir / "runner-token";
  const struct {
    std::optional<CredentialKey> answer;
    const char* error;
  } cases[] = {
      {testing::vault_key(9), "persisted Station recovery-vault key did not verify"},
      {std::nullopt, "Station credential backend did not return the persisted recovery-vault key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const VaultKeyStore store(state_path, c.answer);
    const auto vault = requests::load_or_create_recovery_vault(store, state_path);
    ASSERT_FALSE(vault);
    EXPECT_EQ(vault.error().message, c.error);
    // No folder may be left behind, so the key has to be read back and compared before the vault
    // is created on disk.
    EXPECT_FALSE(std::filesystem::exists(dir / "runner-token.recovery-vault"));
  }
}

}  // namespace
}  // namespace tarno::chat_runner
