/*
 * Builds the answers that go back over the session's up queue and signs the Station's availability
 * with its device key. A refusal starts from the reference that `action_reference` takes out of a
 * signed action, becomes a message in `denied` and is queued through `offer`. The attestation is
 * evaluated, serialized, signed and assembled in one call, and goes back to the caller instead of
 * onto the queue.
 */
#include "chat_runner/station_requests/up_messages.hpp"

#include <limits>
#include <string>
#include <utility>

#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/station_state/runtime_state.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

constexpr std::int64_t kAttestationLifetimeMs = 90'000;

// Stops at the largest value, since signed overflow is undefined. The test is valid only for `b`
// >= 0, as with the 90,000 passed here; a negative `b` would overflow the subtraction itself.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max()
                                                          : a + b;
}

}  // namespace

void offer(const UpSender& up, core::StationUpMsgV2 message) {
  (void)up.try_send(std::move(message));
}

core::ActionReference action_reference(const core::ActionEnvelope& envelope) {
  const auto& intent = envelope.action.intent;
  return {intent.action_id, intent.passage_id, intent.station_id, intent.chamber_id};
}

core::StationUpMsgV2 denied(const core::ActionReference& action, std::string_view reason_code,
                            std::string_view safe_message) {
  return core::ActionDenied{action, std::string(reason_code), std::string(safe_message)};
}

void send_denied(const UpSender& up, const core::ActionReference& action,
                 std::string_view reason_code, std::string_view safe_message) {
  offer(up, denied(action, reason_code, safe_message));
}

std::optional<core::SignedAvailabilityAttestation> signed_availability(const SharedState& state,
                                                                       std::int64_t now_ms) {
  const bool paused = state.paused->load(std::memory_order_acquire);
  // The pause is an input to the evaluation, not an early return, so the signed decision takes it
  // into account.
  auto decision = state.runtime->local_availability().evaluate(now_ms, 1, !paused, 0);
  if (!decision) return std::nullopt;
  core::AvailabilityAttestation attestation{state.runtime->station_id(), std::move(*decision),
                                            now_ms, saturating_add(now_ms, kAttestationLifetimeMs)};
  // Taken before the attestation is moved into `make`, so the signature covers the same fields
  // that are sent.
  auto bytes = core::SignedAvailabilityAttestation::signing_bytes_for(attestation);
  if (!bytes) return std::nullopt;
  auto signature = state.identity->sign(*bytes);
  auto signed_attestation =
      core::SignedAvailabilityAttestation::make(std::move(attestation), std::move(signature));
  if (!signed_attestation) return std::nullopt;
  return std::move(*signed_attestation);
}

}  // namespace tarno::chat_runner::station_requests
