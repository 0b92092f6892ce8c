/*
 * Takes a local release review from signature check to signed receipt: it matches the Station and
 * owner, replays a decision the capsule already holds, otherwise asks the approval sink, then
 * records the outcome and signs it. The order matters: replay comes before the clock is consulted,
 * and recording comes before signing. Some refusals bypass the capsule and are signed directly. An
 * empty result means there is nothing to send; failures of verification or of the capsule also
 * pause the Station, while a failure to sign is only logged.
 */
#include "chat_runner/station_requests/local_release_review.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/unix_time.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

using ReleaseDecisionKind = core::LocalReleaseDecisionKind;
using policy::ReviewDecision;

// A refusal made from the review alone, not recorded in the capsule.
std::optional<core::StationUpMsgV2> direct_failure(const SharedState& state,
                                                   const core::LocalReleaseReviewEnvelope& envelope,
                                                   std::string_view reason_code,
                                                   std::int64_t now_ms) {
  core::LocalReleaseReceiptBody body;
  body.review_id = envelope.review.review_id;
  body.review_hash = envelope.review_hash;
  body.descriptor = envelope.review.descriptor;
  body.decision = ReleaseDecisionKind::Failed;
  body.reason_code = std::string(reason_code);
  // Keeps the receipt from being dated before its review: with a clock at 900 and a review issued
  // at 1000, it is dated 1000.
  body.decided_at_ms = std::max(now_ms, envelope.review.issued_at_ms);
  return signed_local_release(*state.identity, std::move(body));
}

std::pair<ReleaseDecisionKind, std::string_view> outcome_of(ReviewDecision decision) {
  // Three different failures share the kind Failed and are told apart by their reason code alone.
  // CannotReview leaves the switch for the final return, which also catches a value outside the
  // listed ones.
  switch (decision) {
    case ReviewDecision::Approved:
      return {ReleaseDecisionKind::Approved, "owner_approved"};
    case ReviewDecision::Denied:
      return {ReleaseDecisionKind::Denied, "owner_denied"};
    case ReviewDecision::DeadlinePassed:
      return {ReleaseDecisionKind::Expired, "local_release_review_expired"};
    case ReviewDecision::Closed:
      return {ReleaseDecisionKind::Failed, "native_local_release_closed"};
    case ReviewDecision::BindingMismatch:
      return {ReleaseDecisionKind::Failed, "native_local_release_binding_mismatch"};
    case ReviewDecision::CannotReview:
      break;
  }
  return {ReleaseDecisionKind::Failed, "native_local_release_unsupported"};
}

policy::LocalReleaseReview owner_review(const core::LocalReleaseReviewBody& review,
                                        local_data::ReleaseConsentIntent consent,
                                        const runtime::CancellationToken& cancel) {
  const auto& descriptor = review.descriptor;
  policy::LocalReleaseReview out;
  out.review_id = review.review_id;
  out.station_id = descriptor.station_id;
  out.passage_id = descriptor.passage_id;
  out.action_id = descriptor.action_id;
  out.action_hash = descriptor.action_hash;
  out.contract_hash = descriptor.contract_hash;
  out.model_policy = review.model_policy;
  out.tool = std::move(consent.tool);
  out.required_capability = consent.required_capability;
  out.categories.assign(descriptor.category_counts.begin(), descriptor.category_counts.end());
  // An artifact without a media type is shown with an empty one.
  for (const auto& artifact : descriptor.artifacts)
    out.artifacts.push_back(
        {artifact.label, artifact.media_type.value_or(""), artifact.size_bytes});
  out.value_count = descriptor.value_count;
  out.output_bytes = descriptor.output_size_bytes;
  out.deadline_ms = review.expires_at_ms;
  out.requester = review.requester;
  out.recipient = review.recipient;
  // Hands over the session's token, so that a review still waiting for the owner can notice that
  // the session has been cancelled.
  out.withdrawn = cancel;
  return out;
}

}  // namespace

std::optional<core::StationUpMsgV2> signed_local_release(const StationDeviceIdentity& identity,
                                                         core::LocalReleaseReceiptBody receipt) {
  // Computed before the receipt is moved into make below. A failure here or there does not undo a
  // decision already in the capsule; a repeated review can find it through replay_release and be
  // signed then.
  auto bytes = core::SignedLocalReleaseReceipt::signing_bytes_for(receipt);
  if (!bytes) {
    tunnel_log().error("Station local release receipt signing failed error={}", bytes.error().message());
    return std::nullopt;
  }
  auto signed_receipt =
      core::SignedLocalReleaseReceipt::make(std::move(receipt), identity.sign(*bytes));
  if (!signed_receipt) {
    tunnel_log().error("Station local release receipt signing failed error={}",
                  signed_receipt.error().message());
    return std::nullopt;
  }
  return core::StationUpMsgV2(std::move(*signed_receipt));
}

std::optional<core::StationUpMsgV2> resolve_local_release(
    const SharedState& state, const core::LocalReleaseReviewEnvelope& envelope,
    core::LocalReleaseDecisionKind decision, std::string_view reason_code,
    std::int64_t decided_at_ms) {
  // Recording comes first, and what gets signed is the receipt the capsule returns, not the
  // arguments. If the write fails, no receipt goes out, so the service is not told of a decision
  // that could not be replayed later.
  auto receipt = state.local_data->resolve_release(envelope, decision, reason_code, decided_at_ms);
  if (!receipt) {
    tunnel_log().error("Station local release decision was not durably acknowledged error={}",
                  receipt.error().message);
    state.pause();
    return std::nullopt;
  }
  return signed_local_release(*state.identity, std::move(*receipt));
}

bool verified_local_release_review(const SharedState& state,
                                   const core::LocalReleaseReviewEnvelope& envelope) {
  if (auto verified = envelope.verify_signature(state.cloud_signing_key); !verified) {
    tunnel_log().warn("Station local release review failed verification error={}",
                 verified.error().message());
    state.pause();
    return false;
  }
  return true;
}

std::optional<core::StationUpMsgV2> refuse_local_release_review(
    const SharedState& state, const core::LocalReleaseReviewEnvelope& envelope) {
  // The capsule is not touched, so this refusal leaves no decision behind for a later replay.
  return direct_failure(state, envelope, "native_local_release_closed", unix_time_ms());
}

std::optional<core::StationUpMsgV2> process_local_release_review(
    const SharedState& state, const core::LocalReleaseReviewEnvelope& envelope,
    const runtime::CancellationToken& cancel) {
  if (!verified_local_release_review(state, envelope)) return std::nullopt;
  return process_verified_local_release_review(state, envelope, cancel);
}

// Expects the signature to have been verified by the caller, since nothing below checks it again.
// process_local_release_review does both steps.
std::optional<core::StationUpMsgV2> process_verified_local_release_review(
    const SharedState& state, const core::LocalReleaseReviewEnvelope& envelope,
    const runtime::CancellationToken& cancel) {
  const auto& review = envelope.review;
  const auto& owner = state.runtime->owner();
  // Without a local owner there is nobody to compare with or to ask. Unlike the mismatch below,
  // this does not pause the Station.
  if (!owner) return direct_failure(state, envelope, "local_owner_mapping_missing", unix_time_ms());
  if (review.descriptor.station_id != state.runtime->station_id() ||
      review.authorized_owner.kind != core::ActorKind::User ||
      review.authorized_owner.id != *owner) {
    tunnel_log().warn("Station local release review does not fit this Station");
    state.pause();
    return direct_failure(state, envelope, "local_release_binding_failed", unix_time_ms());
  }

  // The result has two layers: an error means the capsule could not answer, and an empty value
  // means it holds no decision yet. Asking before the clock checks lets a review decided in time
  // receive the same answer when it is delivered again after its deadline.
  auto replayed = state.local_data->replay_release(envelope);
  if (!replayed) {
    tunnel_log().error("Station local release cache could not be reconciled error={}",
                  replayed.error().message);
    state.pause();
    return std::nullopt;
  }
  if (*replayed) return signed_local_release(*state.identity, std::move(**replayed));

  const auto now_ms = unix_time_ms();
  // The window includes its start and excludes its end. For a review issued at 1000 and expiring
  // at 2000, a clock at 999 is too early, 1000 to 1999 goes on, and 2000 is expired.
  if (now_ms >= review.expires_at_ms)
    return resolve_local_release(state, envelope, ReleaseDecisionKind::Expired,
                                 "local_release_review_expired", now_ms);
  // Not recorded, so the same review can still be decided once its time has come.
  if (now_ms < review.issued_at_ms)
    return direct_failure(state, envelope, "local_release_review_not_current", now_ms);
  // Recorded, unlike the early refusal above, so a repeated delivery is answered from the capsule
  // and does not prompt the owner.
  if (cancel.is_cancelled())
    return resolve_local_release(state, envelope, ReleaseDecisionKind::Failed,
                                 "local_release_session_cancelled", now_ms);

  auto consent = state.local_data->release_consent_intent(review.descriptor);
  if (!consent) {
    tunnel_log().error("Station local release consent facts are unavailable error={}",
                  consent.error().message);
    state.pause();
    return std::nullopt;
  }
  // The owner may take a while to answer, so the clock and the token are both read again
  // afterwards and the earlier readings are not reused.
  const auto decision =
      state.approvals->review_local_release(owner_review(review, std::move(*consent), cancel));

  // The decision is recorded at the instant it was judged by, so an answer judged in time is
  // not refused by a clock that moved on before the write.
  const auto decided_at_ms = unix_time_ms();
  // The deadline outranks the answer: an approval that comes back at or after it is recorded as
  // expired. It is also tested before cancellation, so when both apply the review counts as
  // expired.
  if (decided_at_ms >= review.expires_at_ms)
    return resolve_local_release(state, envelope, ReleaseDecisionKind::Expired,
                                 "local_release_review_expired_before_decision", decided_at_ms);
  if (cancel.is_cancelled())
    return resolve_local_release(state, envelope, ReleaseDecisionKind::Failed,
                                 "local_release_session_cancelled", decided_at_ms);
  // At this point the clock is still short of the deadline, so an Expired outcome is dated exactly
  // at the deadline. With a deadline of 2000 and a reading of 1998, a timed-out review is recorded
  // at 2000 and an approval at 1998.
  const auto [kind, reason_code] = outcome_of(decision);
  // An owner review that timed out a moment before this clock's reading of the deadline can
  // only be recorded as expired from the deadline on; it is dated there.
  const auto recorded_at_ms = kind == ReleaseDecisionKind::Expired
                                  ? std::max(decided_at_ms, review.expires_at_ms)
                                  : decided_at_ms;
  return resolve_local_release(state, envelope, kind, reason_code, recorded_at_ms);
}

}  // namespace tarno::chat_runner::station_requests
