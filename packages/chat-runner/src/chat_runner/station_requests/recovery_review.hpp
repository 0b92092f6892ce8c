#pragma once

// A service-signed recovery review: checked against this Station and its owner, put to the
// owner, and either answered with a signed decision or carried out by the recovery executor
// and answered with its receipt. Synchronous: the owner's review blocks, so the review task
// runs it on the blocking pool.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "chat_runner/credentials/runner_token_store.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/runner_error.hpp"
#include "chat_runner/station_requests/shared_state.hpp"
#include "core/station_link/frames.hpp"
#include "core/station_link/recovery_review.hpp"
#include "core/station_link/recovery_review_decision.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::station_requests {

// At most one answer; none when the review does not verify or the answer cannot be signed.
// The caller holds the review lock.
std::optional<core::StationUpMsgV2> process_recovery_review(
    const SharedState& state, const core::RecoveryReviewEnvelope& envelope,
    const runtime::CancellationToken& cancel);

// The service's signature on the review; a review that fails it pauses the Station (logged).
bool verified_recovery_review(const SharedState& state,
                              const core::RecoveryReviewEnvelope& envelope);

// process_recovery_review after the signature check. The review put to the owner is withdrawn
// when `cancel` (the session's token) fires.
std::optional<core::StationUpMsgV2> process_verified_recovery_review(
    const SharedState& state, const core::RecoveryReviewEnvelope& envelope,
    const runtime::CancellationToken& cancel);

// The answer to a review that arrives while another is in hand on the connection: "failed" /
// "native_owner_review_closed", not put to the owner and not recorded, so it can be sent again.
std::optional<core::StationUpMsgV2> refuse_recovery_review(
    const SharedState& state, const core::RecoveryReviewEnvelope& envelope);

// Signs the command as approved by the owner on this Station and runs it: "recovery_result"
// with the receipt, or a decision when it cannot run.
std::optional<core::StationUpMsgV2> execute_approved_recovery(
    const SharedState& state, const core::RecoveryReviewEnvelope& envelope);

// The Station's decision on the review's command, decided now.
std::optional<core::SignedRecoveryReviewDecision> signed_recovery_decision(
    const StationDeviceIdentity& identity, const core::RecoveryReviewEnvelope& envelope,
    core::RecoveryReviewDecisionKind decision, std::string_view reason_code);

// The vault "{stem}.recovery-vault" beside the state file under the stored key; on the first
// start a new random key is stored and must read back unchanged.
std::expected<recovery::LocalRecoveryVault, RunnerError> load_or_create_recovery_vault(
    const RunnerTokenStore& token_store, const std::filesystem::path& state_path);

}  // namespace tarno::chat_runner::station_requests
