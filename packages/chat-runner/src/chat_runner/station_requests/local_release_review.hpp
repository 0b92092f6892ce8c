#pragma once

// A service-signed local release review: checked against this Station and its owner, answered
// again from the recorded decision, or put to the owner, with exactly one decision recorded per
// release before its signed receipt is sent. Synchronous: the owner's review blocks, so the
// review task runs it on the blocking pool.

#include <cstdint>
#include <optional>
#include <string_view>

#include "chat_runner/station_requests/shared_state.hpp"
#include "core/local_release/local_release_receipt.hpp"
#include "core/local_release/local_release_review.hpp"
#include "core/station_link/frames.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::station_requests {

// At most one "local_release_receipt"; none when the review does not verify or its decision
// cannot be recorded or signed. The caller holds the review lock.
std::optional<core::StationUpMsgV2> process_local_release_review(
    const SharedState& state, const core::LocalReleaseReviewEnvelope& envelope,
    const runtime::CancellationToken& cancel);

// The service's signature on the review; a review that fails it pauses the Station (logged).
bool verified_local_release_review(const SharedState& state,
                                   const core::LocalReleaseReviewEnvelope& envelope);

// process_local_release_review after the signature check. The review put to the owner is
// withdrawn when `cancel` (the session's token) fires.
std::optional<core::StationUpMsgV2> process_verified_local_release_review(
    const SharedState& state, const core::LocalReleaseReviewEnvelope& envelope,
    const runtime::CancellationToken& cancel);

// The answer to a review that arrives while another is in hand on the connection: a receipt
// "failed" / "native_local_release_closed" built from the review alone, not recorded, so the
// review can be sent again.
std::optional<core::StationUpMsgV2> refuse_local_release_review(
    const SharedState& state, const core::LocalReleaseReviewEnvelope& envelope);

// Records `decision`, made at `decided_at_ms`, in the capsule and signs its receipt. A decision
// that cannot be recorded pauses the Station.
std::optional<core::StationUpMsgV2> resolve_local_release(
    const SharedState& state, const core::LocalReleaseReviewEnvelope& envelope,
    core::LocalReleaseDecisionKind decision, std::string_view reason_code,
    std::int64_t decided_at_ms);

// "local_release_receipt" with the receipt signed by the device key.
std::optional<core::StationUpMsgV2> signed_local_release(const StationDeviceIdentity& identity,
                                                         core::LocalReleaseReceiptBody receipt);

}  // namespace tarno::chat_runner::station_requests
