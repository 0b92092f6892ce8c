#pragma once

// "custody_offer", "custody_commit" and "custody_action": answered as the source or the target
// Station of a handoff, recorded, or authorised against the committed custody. All run inside
// the dispatch and send by offering.

#include <expected>
#include <string>

#include "chat_runner/runner_error.hpp"
#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_requests/up_messages.hpp"
#include "core/action_result/action_result.hpp"
#include "core/custody/commit_proof.hpp"
#include "core/custody/custody_action.hpp"
#include "core/custody/handoff_offer.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/task_set.hpp"

namespace tarno::chat_runner::station_requests {

void handle_custody_offer(const SharedState& state, const core::SignedHandoffOffer& offer,
                          const UpSender& up);
void handle_custody_commit(const SharedState& state, const core::CustodyCommitProof& proof);
void handle_custody_action(const SharedState& state, core::SignedCustodyActionEnvelope envelope,
                           const UpSender& up, runtime::TaskSet& tasks,
                           const runtime::CancellationToken& cancel);

// "custody_action_result": `result` signed a second time under the custody binding.
std::expected<core::StationUpMsgV2, RunnerError> custody_result_message(
    const SharedState& state, const core::ActionResult& result,
    const core::CustodyActionBinding& binding);

}  // namespace tarno::chat_runner::station_requests
