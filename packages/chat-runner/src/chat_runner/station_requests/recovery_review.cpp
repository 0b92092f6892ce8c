/*
 * Takes a recovery review through its checks to at most one answer, and opens the vault whose
 * cache shows whether a command was already run. Signature, owner, binding and cache are checked
 * in that order, and the approval sink is asked only if the cache knows nothing of the command.
 * The executor is reached from an approval or from a completed cache entry; other outcomes become
 * signed decisions or silence. Where the binding, the cache or the effect of a run is in doubt,
 * the pause flag shared by the whole connection is set as well.
 */
#include "chat_runner/station_requests/recovery_review.hpp"

#include <spdlog/spdlog.h>

#include <utility>

#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/credentials/state_paths.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/recovery_executor/recovery_executor.hpp"
#include "chat_runner/station_requests/station_key.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/unix_time.hpp"
#include "core/station_link/recovery_review_receipt.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

using RecoveryDecisionKind = core::RecoveryReviewDecisionKind;
using policy::ReviewDecision;

// Gives nothing when signing fails, so a caller that refuses through this may still send no
// message.
std::optional<core::StationUpMsgV2> answer(const SharedState& state,
                                           const core::RecoveryReviewEnvelope& envelope,
                                           RecoveryDecisionKind decision,
                                           std::string_view reason_code) {
  auto signed_decision = signed_recovery_decision(*state.identity, envelope, decision, reason_code);
  if (!signed_decision) return std::nullopt;
  return core::StationUpMsgV2(std::move(*signed_decision));
}

std::string_view operation_name(core::RecoveryOperation operation) {
  switch (operation) {
    case core::RecoveryOperation::Restore:
      return "restore";
    case core::RecoveryOperation::Compensate:
      return "compensate";
    // Leaves the switch instead of returning, so a value outside the enumerators also ends as
    // "unavailable"; with no default label, a compiler that warns on switches can point out a new
    // operation.
    case core::RecoveryOperation::Unavailable:
      break;
  }
  return "unavailable";
}

// The command is this Station's, authorised by its owner, for its Chambers, one operation.
bool fits_station(const station_state::StationRuntimeV2& runtime, const core::Uuid& owner,
                  const core::RecoveryCommandBody& command) {
  if (command.station_id != runtime.station_id()) return false;
  // The kind is compared as well as the id, so another kind of actor carrying the owner's id does
  // not pass.
  if (command.authorized_owner.kind != core::ActorKind::User ||
      command.authorized_owner.id != owner)
    return false;
  // Comparing each target with the first proves that all share one operation: restore, restore,
  // compensate fails at the third. An empty list passes this loop, so the caller has to rule it
  // out beforehand.
  for (const auto& target : command.targets) {
    if (!runtime.has_chamber(target.chamber_id)) return false;
    if (target.operation != command.targets.front().operation) return false;
  }
  return true;
}

// Decision bytes that end the review without running anything.
std::pair<RecoveryDecisionKind, std::string_view> refusal_of(ReviewDecision decision) {
  // The codes are string literals, so the returned views stay valid. Only an explicit refusal by
  // the owner becomes Denied; the other outcomes are Failed, because the owner made no decision.
  switch (decision) {
    case ReviewDecision::DeadlinePassed:
      return {RecoveryDecisionKind::Failed, "native_owner_review_timeout"};
    case ReviewDecision::Closed:
      return {RecoveryDecisionKind::Failed, "native_owner_review_closed"};
    case ReviewDecision::BindingMismatch:
      return {RecoveryDecisionKind::Failed, "native_owner_review_binding_mismatch"};
    case ReviewDecision::Denied:
      return {RecoveryDecisionKind::Denied, "owner_denied"};
    case ReviewDecision::CannotReview:
    // The caller handles Approved before calling; listed here, it would still end as a failure and
    // never as permission to run.
    case ReviewDecision::Approved:
      break;
  }
  return {RecoveryDecisionKind::Failed, "native_owner_review_unsupported"};
}

}  // namespace

std::optional<core::SignedRecoveryReviewDecision> signed_recovery_decision(
    const StationDeviceIdentity& identity, const core::RecoveryReviewEnvelope& envelope,
    core::RecoveryReviewDecisionKind decision, std::string_view reason_code) {
  const auto& command = envelope.review.command;
  // Hashed from the command itself, while review_hash is copied from the envelope, so the signed
  // body is tied to both. A command that cannot be hashed gets no decision.
  auto command_hash = core::ContentHash::of_canonical(command);
  if (!command_hash) return std::nullopt;
  core::RecoveryReviewDecisionBody body;
  body.review_id = envelope.review.review_id;
  body.review_hash = envelope.review_hash;
  body.command_hash = *command_hash;
  body.station_id = command.station_id;
  body.passage_id = command.passage_id;
  body.authorized_owner = command.authorized_owner;
  body.decision = decision;
  body.reason_code = std::string(reason_code);
  // The moment of signing, not the moment the owner responded.
  body.decided_at_ms = unix_time_ms();
  auto signed_decision = identity.sign_recovery_decision(std::move(body));
  if (!signed_decision) {
    tunnel_log().error("Station recovery decision signing failed error={}",
                  signed_decision.error().message());
    return std::nullopt;
  }
  return std::move(*signed_decision);
}

bool verified_recovery_review(const SharedState& state,
                              const core::RecoveryReviewEnvelope& envelope) {
  if (auto verified = envelope.verify_signature(state.cloud_signing_key); !verified) {
    tunnel_log().warn("Station recovery review failed verification error={}",
                 verified.error().message());
    state.pause();
    return false;
  }
  return true;
}

std::optional<core::StationUpMsgV2> refuse_recovery_review(
    const SharedState& state, const core::RecoveryReviewEnvelope& envelope) {
  // Same kind and code as a review closed at the sink, so the receiver sees both cases alike.
  return answer(state, envelope, RecoveryDecisionKind::Failed, "native_owner_review_closed");
}

std::optional<core::StationUpMsgV2> process_recovery_review(
    const SharedState& state, const core::RecoveryReviewEnvelope& envelope,
    const runtime::CancellationToken& cancel) {
  if (!verified_recovery_review(state, envelope)) return std::nullopt;
  // The task path checks the signature before it queues the review and enters at this second step,
  // so the signature check at the top must stay out of it.
  return process_verified_recovery_review(state, envelope, cancel);
}

std::optional<core::StationUpMsgV2> process_verified_recovery_review(
    const SharedState& state, const core::RecoveryReviewEnvelope& envelope,
    const runtime::CancellationToken& cancel) {
  const auto& command = envelope.review.command;
  const auto& owner = state.runtime->owner();
  if (!owner) {
    state.pause();
    return answer(state, envelope, RecoveryDecisionKind::Failed, "local_owner_mapping_missing");
  }
  // Has to stay ahead of the operation lookup below, which calls front() on the targets; on an
  // empty list that is undefined behaviour.
  if (command.targets.empty()) return std::nullopt;
  if (!fits_station(*state.runtime, *owner, command)) {
    tunnel_log().warn("Station recovery review does not fit this Station");
    state.pause();
    return answer(state, envelope, RecoveryDecisionKind::Failed, "local_review_binding_failed");
  }

  // Looked up before expiry and cancellation are tested, so a repeat of a completed command is
  // answered from its stored result without asking the owner again, even if the review has expired
  // since.
  auto cached = state.recovery_vault->inspect_recovery_command(command);
  if (!cached) {
    tunnel_log().error("Station recovery cache is unavailable error={}", cached.error().message());
    state.pause();
    return answer(state, envelope, RecoveryDecisionKind::Failed,
                  "local_recovery_cache_unavailable");
  }
  switch (*cached) {
    // A run was reserved but has no recorded result, so it may have taken effect in part or in
    // full. Running it again could apply it twice, hence the pause and the unknown effect.
    case recovery::RecoveryCommandCacheState::Unfinished:
      state.pause();
      return answer(state, envelope, RecoveryDecisionKind::EffectUnknown,
                    "recovery_reservation_effect_unknown");
    case recovery::RecoveryCommandCacheState::Completed:
      // Already run on an approval: the executor answers from its stored result.
      return execute_approved_recovery(state, envelope);
    case recovery::RecoveryCommandCacheState::Absent:
      break;
  }

  // Spares the owner a prompt whose approval could no longer be used.
  if (!command.ensure_current(unix_time_ms()) || cancel.is_cancelled())
    return answer(state, envelope, RecoveryDecisionKind::Failed,
                  "recovery_review_expired_or_cancelled");

  // Filled by position, so the order must follow the struct's declaration. The first target's
  // operation can stand for all of them because fits_station has shown they are equal.
  const policy::LocalRecoveryReview review{
      envelope.review.review_id,
      command.station_id,
      command.passage_id,
      command.targets.size(),
      command.expires_at_ms,
      std::string(operation_name(command.targets.front().operation)),
      cancel};
  const auto decision = state.approvals->review_recovery(review);
  if (decision != ReviewDecision::Approved) {
    const auto [kind, reason_code] = refusal_of(decision);
    return answer(state, envelope, kind, reason_code);
  }
  // The owner may have taken minutes, so the session can have ended or the command run out since
  // the first test; the envelope is verified again at the current time before anything runs.
  if (cancel.is_cancelled() || !envelope.verify(state.cloud_signing_key, unix_time_ms()))
    return answer(state, envelope, RecoveryDecisionKind::Failed,
                  "recovery_review_expired_or_cancelled_before_execution");
  return execute_approved_recovery(state, envelope);
}

std::optional<core::StationUpMsgV2> execute_approved_recovery(
    const SharedState& state, const core::RecoveryReviewEnvelope& envelope) {
  const auto& command = envelope.review.command;
  // The owner approved on this computer, so the Station's device key signs as the owner's device.
  auto approved = state.identity->sign_recovery_command(command);
  if (!approved) {
    tunnel_log().error("Station recovery approval signing failed error={}", approved.error().message());
    return std::nullopt;
  }
  const auto station_key = station_signing_key(*state.identity);
  // The executor takes the result of this verification, not the bare signed command, so the step
  // cannot be skipped. Nothing has run yet, which is why failing here does not pause the Station.
  auto authorised = approved->verify_station_approval(station_key, command.authorized_owner);
  if (!authorised) {
    tunnel_log().error("Station recovery approval did not verify error={}",
                  authorised.error().message());
    return std::nullopt;
  }
  auto result = state.recovery_executor->execute(*authorised);
  if (!result) {
    // Only a station mismatch is reported as a plain failure. Any other error may have come after
    // the recovery began, so it pauses the Station and is answered as effect unknown.
    if (result.error().is<recovery_executor::RecoveryExecutorError::StationMismatch>())
      return answer(state, envelope, RecoveryDecisionKind::Failed, "local_review_binding_failed");
    tunnel_log().error("Station recovery execution failed error={}", result.error().message());
    state.pause();
    return answer(state, envelope, RecoveryDecisionKind::EffectUnknown,
                  "local_recovery_effect_unknown");
  }
  // Moves the approval and the result into the receipt; neither may be read after this.
  core::StationRecoveryReceipt receipt{envelope.review.review_id, std::move(*approved),
                                       std::move(*result)};
  // The executor has already returned its result here, so a receipt that does not match the review
  // is withheld and the Station pauses.
  if (auto checked = receipt.verify_for_review(envelope.review, station_key); !checked) {
    tunnel_log().error("Station recovery receipt did not verify error={}", checked.error().message());
    state.pause();
    return std::nullopt;
  }
  return core::StationUpMsgV2(std::move(receipt));
}

std::expected<recovery::LocalRecoveryVault, RunnerError> load_or_create_recovery_vault(
    const RunnerTokenStore& token_store, const std::filesystem::path& state_path) {
  auto stored = token_store.load_recovery_vault_key();
  // A failed load is kept apart from an absent key. Treating it as absent would store a new key
  // over one that may exist, and a vault made under the old key could then not be opened.
  if (!stored) return std::unexpected(std::move(stored.error()));
  std::optional<CredentialKey> key = std::move(*stored);
  if (!key) {
    const auto created = CredentialKey::random();
    if (auto saved = token_store.store_recovery_vault_key(created); !saved)
      return std::unexpected(std::move(saved.error()));
    // Read back before the vault is opened, so no vault is created under a key that the next start
    // could not load. A missing key and a differing key give separate errors.
    auto persisted = token_store.load_recovery_vault_key();
    if (!persisted) return std::unexpected(std::move(persisted.error()));
    if (!*persisted)
      return std::unexpected(RunnerError{
          "Station credential backend did not return the persisted recovery-vault key"});
    if (**persisted != created)
      return std::unexpected(RunnerError{"persisted Station recovery-vault key did not verify"});
    // From here on the stored copy is used, as on later starts.
    key = std::move(*persisted);
  }
  auto vault = recovery::LocalRecoveryVault::open(state_sibling(state_path, "recovery-vault"),
                                                  std::move(*key));
  // The vault has its own error type, so only its message is carried over.
  if (!vault) return std::unexpected(RunnerError{vault.error().message()});
  return std::move(*vault);
}

}  // namespace tarno::chat_runner::station_requests
