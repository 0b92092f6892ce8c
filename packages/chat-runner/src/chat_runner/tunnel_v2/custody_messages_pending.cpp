// Placeholder until custody handling lands: offers and commits are not answered, custody
// actions are refused and no result is wrapped.
#include "chat_runner/tunnel_v2/custody_messages.hpp"

namespace tarno::chat_runner::tunnel_v2 {

void handle_custody_offer(const SharedState&, const core::SignedHandoffOffer&, const UpSender&) {}
void handle_custody_commit(const SharedState&, const core::CustodyCommitProof&) {}

void handle_custody_action(const SharedState&, core::SignedCustodyActionEnvelope envelope,
                           const UpSender& up, runtime::TaskSet&,
                           const runtime::CancellationToken&) {
  send_denied(up, action_reference(envelope.action), "custody_authority_invalid",
              "The action does not match the Station's current Passage custody.");
}

std::expected<core::StationUpMsgV2, RunnerError> custody_result_message(
    const SharedState&, const core::ActionResult&, const core::CustodyActionBinding&) {
  return std::unexpected(RunnerError{"custody results are not signed yet"});
}

}  // namespace tarno::chat_runner::tunnel_v2
