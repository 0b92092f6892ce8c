/*
 * Plays this Station's part in moving custody of a Passage. An offer is answered with a signed
 * release or a signed acceptance, a commit is verified and kept under its Passage, and an action
 * is checked against that kept proof before it goes on to handle_action. The commit handler fills
 * state.custody_proofs and the action handler reads it, both under its mutex, so an action that
 * arrives before its commit is refused. An offer or commit that fails verification pauses the
 * Station, while an unauthorised action is answered with a denial.
 */
#include "chat_runner/station_requests/custody_messages.hpp"

#include <spdlog/spdlog.h>

#include <utility>

#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/station_requests/action_admission.hpp"
#include "chat_runner/station_requests/station_key.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/unix_time.hpp"
#include "core/custody/custody_state.hpp"
#include "core/custody/source_release.hpp"
#include "core/custody/target_acceptance.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

constexpr std::string_view kCustodyDenied = "custody_authority_invalid";
constexpr std::string_view kCustodyDeniedMessage =
    "The action does not match the Station's current Passage custody.";

// The source gives up custody once nothing runs any more; a busy source answers a later offer.
void release_as_source(const SharedState& state, const core::VerifiedHandoffOffer& verified,
                       std::int64_t now_ms, const UpSender& up) {
  // Pausing comes before the look at the running actions, so that new work is already being held
  // back when they are counted. Nothing in this function lifts the pause again, not even the early
  // returns below.
  state.pause();
  const auto& handoff_id = verified.body().handoff_id;
  {
    // The lock covers only the emptiness check and is released before any signing. The offer is
    // not remembered when this returns, so a release needs the offer to be delivered again.
    std::lock_guard lock(state.action_cancellations->mutex);
    if (!state.action_cancellations->map.empty()) {
      tunnel_log().warn("custody source release waits for active actions to finish handoff_id={}",
                   handoff_id);
      return;
    }
  }
  auto body = core::SourceReleaseBody::for_offer(verified, now_ms);
  if (!body) {
    tunnel_log().warn("custody source release signing failed handoff_id={} error={}", handoff_id,
                 body.error().message());
    return;
  }
  auto bytes = core::SignedSourceRelease::signing_bytes_for(*body);
  if (!bytes) {
    tunnel_log().warn("custody source release signing failed handoff_id={} error={}", handoff_id,
                 bytes.error().message());
    return;
  }
  // The signing bytes were taken from the body beforehand, so moving the body into this call
  // cannot disturb what is signed.
  auto release = core::SignedSourceRelease::make(std::move(*body), state.identity->sign(*bytes));
  if (release) {
    // The Station checks its own release against the same offer, key and instant before sending
    // it. A failed check is folded into `release`, so it shares the log line and return below with
    // a failure of make.
    if (auto own =
            release->verify_for_offer(verified, station_signing_key(*state.identity), now_ms);
        !own)
      release = std::unexpected(std::move(own.error()));
  }
  if (!release) {
    tunnel_log().warn("custody source release signing failed handoff_id={} error={}", handoff_id,
                 release.error().message());
    return;
  }
  offer(up, std::move(*release));
}

// The target accepts only into a Chamber it holds, while it takes new work, with a fresh
// attestation of its availability.
void accept_as_target(const SharedState& state, const core::VerifiedHandoffOffer& verified,
                      std::int64_t now_ms, const UpSender& up) {
  const auto& body = verified.body();
  // An unknown Chamber, a pause or a missing attestation ends the attempt without an answer and
  // without pausing the Station.
  if (!state.runtime->has_chamber(body.target_chamber_id)) return;
  if (state.paused->load(std::memory_order_acquire)) return;
  // One attestation serves twice: the acceptance is built and checked against it, and the receipt
  // carries it along. Evaluating it again for the receipt could pair the acceptance with a
  // different one.
  auto attestation = signed_availability(state, now_ms);
  if (!attestation) return;
  // Read once, so that building the acceptance and checking it use the same revision even if the
  // configuration changes in between.
  const auto config_revision = state.runtime->config_revision();
  // The lambda brings the failures of building, signing and self-checking to one log line and one
  // return.
  auto acceptance = [&]() -> std::expected<core::SignedTargetAcceptance, core::DomainError> {
    auto made =
        core::TargetAcceptanceBody::for_offer(verified, config_revision, *attestation, now_ms);
    if (!made) return std::unexpected(std::move(made.error()));
    auto bytes = core::SignedTargetAcceptance::signing_bytes_for(*made);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto signed_acceptance =
        core::SignedTargetAcceptance::make(std::move(*made), state.identity->sign(*bytes));
    if (!signed_acceptance) return signed_acceptance;
    if (auto own = signed_acceptance->verify_for_offer(
            verified, station_signing_key(*state.identity), config_revision, *attestation, now_ms);
        !own)
      return std::unexpected(std::move(own.error()));
    return signed_acceptance;
  }();
  if (!acceptance) {
    tunnel_log().warn("custody target acceptance signing failed handoff_id={} error={}", body.handoff_id,
                 acceptance.error().message());
    return;
  }
  offer(up, core::TargetAcceptanceReceipt{std::move(*acceptance), std::move(*attestation)});
}

}  // namespace

void handle_custody_offer(const SharedState& state, const core::SignedHandoffOffer& offer,
                          const UpSender& up) {
  const auto now_ms = unix_time_ms();
  const auto& body = offer.offer;
  // This state comes from the offer's own fields and not from custody_proofs, so a target that has
  // no record of the Passage can still check the offer.
  auto claimed =
      core::CurrentCustodyState::make(body.passage_id, body.accepted_contract_hash, body.from_epoch,
                                      body.source_station_id, body.completed);
  if (!claimed) {
    tunnel_log().warn("custody offer rejected handoff_id={} error={}", body.handoff_id,
                 claimed.error().message());
    state.pause();
    return;
  }
  // Verified before the Station looks at whether the offer concerns it.
  auto verified = offer.verify_for_state(state.cloud_signing_key, *claimed, now_ms);
  if (!verified) {
    tunnel_log().warn("custody offer rejected handoff_id={} error={}", body.handoff_id,
                 verified.error().message());
    state.pause();
    return;
  }
  const auto& station_id = state.runtime->station_id();
  // The source role is tested first, so an offer naming this Station on both sides is handled as a
  // release. An offer naming it on neither side is verified and then gets no answer.
  if (body.source_station_id == station_id) {
    release_as_source(state, *verified, now_ms, up);
  } else if (body.target_station_id == station_id) {
    accept_as_target(state, *verified, now_ms, up);
  }
}

void handle_custody_commit(const SharedState& state, const core::CustodyCommitProof& proof) {
  const auto now_ms = unix_time_ms();
  const auto& offer = proof.offer.offer;
  // The Chamber must be held at the time of the commit; having held it when the offer was accepted
  // is not enough.
  if (offer.target_station_id != state.runtime->station_id() ||
      !state.runtime->has_chamber(offer.target_chamber_id)) {
    tunnel_log().warn("custody commit names another target handoff_id={}", offer.handoff_id);
    state.pause();
    return;
  }
  // The Station no longer holds the attestation it accepted with: the proof's own is checked
  // against the acceptance inside the verification.
  auto committed =
      proof.verify(state.cloud_signing_key, station_signing_key(*state.identity),
                   state.runtime->config_revision(), proof.target_availability, now_ms);
  if (!committed) {
    tunnel_log().warn("custody commit rejected handoff_id={} error={}", offer.handoff_id,
                 committed.error().message());
    state.pause();
    return;
  }
  // Taken after the verification, so the signature work does not hold up other users of the map.
  // Finding, comparing and storing then happen under one lock, so two commits for one Passage
  // cannot both decide from the same old entry.
  std::lock_guard lock(state.custody_proofs->mutex);
  auto& proofs = state.custody_proofs->map;
  const auto stored = proofs.find(offer.passage_id);
  // The first proof for a Passage is stored at whatever epoch it carries, as there is no earlier
  // one to follow.
  if (stored == proofs.end()) {
    proofs.emplace(offer.passage_id, proof);
    return;
  }
  const auto stored_epoch = stored->second.offer.offer.to_epoch;
  // Hash and epoch must both match to count as a repeat. The same epoch with another hash falls
  // through to the pause at the end.
  if (stored->second.commit.commit_hash == proof.commit.commit_hash &&
      stored_epoch == offer.to_epoch)
    return;  // delivered again
  // With epochs that count up by one and a stored epoch of 4, a proof for 5 replaces the entry,
  // while 3 or 6 pauses the Station and leaves the entry as it was. An epoch that has no successor
  // cannot be replaced.
  if (auto next = stored_epoch.next(); next && *next == offer.to_epoch) {
    stored->second = proof;
    return;
  }
  tunnel_log().warn("custody commit does not follow the committed epoch handoff_id={}",
               offer.handoff_id);
  state.pause();
}

void handle_custody_action(const SharedState& state, core::SignedCustodyActionEnvelope envelope,
                           const UpSender& up, runtime::TaskSet& tasks,
                           const runtime::CancellationToken& cancel) {
  const auto now_ms = unix_time_ms();
  // Refers into `envelope`, so it must not be used once envelope.action has been moved out at the
  // end.
  const auto& intent = envelope.action.action.intent;
  auto authorised = [&]() -> std::expected<void, std::string> {
    // Held through both verifications, because `proof` refers into the map and a commit could
    // otherwise replace it meanwhile. The error leaves as a string of its own, so nothing points
    // into the map after the unlock.
    std::lock_guard lock(state.custody_proofs->mutex);
    const auto stored = state.custody_proofs->map.find(intent.passage_id);
    if (stored == state.custody_proofs->map.end())
      return std::unexpected(std::string("no committed custody for the Passage"));
    const auto& proof = stored->second;
    // The revision comes from the acceptance inside the proof, whereas the commit handler passes
    // the runtime's current one. A configuration change after the commit therefore does not alter
    // this input.
    auto committed = proof.verify(state.cloud_signing_key, station_signing_key(*state.identity),
                                  proof.target_acceptance.acceptance.config_revision,
                                  proof.target_availability, now_ms);
    if (!committed) return std::unexpected(committed.error().message());
    if (auto ok = envelope.verify(state.cloud_signing_key, &*committed, committed->epoch, now_ms);
        !ok)
      return std::unexpected(ok.error().message());
    return {};
  }();
  if (!authorised) {
    tunnel_log().warn("custody action refused action_id={} error={}", intent.action_id,
                 authorised.error());
    // The sender receives a fixed code and text; the detailed reason stays in the log.
    send_denied(up, action_reference(envelope.action), kCustodyDenied, kCustodyDeniedMessage);
    return;
  }
  // Passed on so that handle_action can tell a custody action from a plain one, for which the
  // dispatch passes nullopt.
  const auto binding = envelope.custody;
  handle_action(state, std::move(envelope.action), binding, up, tasks, cancel);
}

std::expected<core::StationUpMsgV2, RunnerError> custody_result_message(
    const SharedState& state, const core::ActionResult& result,
    const core::CustodyActionBinding& binding) {
  // The bytes cover the result and its binding together. Failures go back to the caller, with no
  // logging or pausing here.
  auto bytes = core::SignedCustodyActionResult::signing_bytes_for(result, binding);
  if (!bytes) return std::unexpected(RunnerError{bytes.error().message()});
  auto signed_result =
      core::SignedCustodyActionResult::make(result, binding, state.identity->sign(*bytes));
  if (!signed_result) return std::unexpected(RunnerError{signed_result.error().message()});
  return core::StationUpMsgV2(std::move(*signed_result));
}

}  // namespace tarno::chat_runner::station_requests
