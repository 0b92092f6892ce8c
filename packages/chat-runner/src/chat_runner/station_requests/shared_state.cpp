/*
 * Builds a connection's state from two sources: objects taken from the context, which can outlive
 * the connection, and review slots, maps and a pause flag allocated here, so nothing of those
 * carries over from an earlier connection.
 */
#include "chat_runner/station_requests/shared_state.hpp"

#include <utility>

namespace tarno::chat_runner::station_requests {

SharedState make_shared_state(const ConnectionContext& context,
                              core::SigningKeyMetadata cloud_signing_key) {
  SharedState state;
  state.runtime = context.runtime;
  state.identity = context.identity;
  state.cloud_signing_key = std::move(cloud_signing_key);
  state.policy = context.policy;
  // Without a durability record the three stores and the vault stay null pointers.
  if (context.durability) {
    state.terminal_results = context.durability->terminal_results;
    state.local_data = context.durability->local_data;
    state.artifacts = context.durability->artifacts;
    state.recovery_vault = context.durability->recovery_vault;
    // Shares ownership of the durability record, so the lock lives as long as any state.
    state.review_lock =
        std::shared_ptr<runtime::AsyncLock>(context.durability, &context.durability->review_lock);
  } else {
    // No record exists to hold a common lock, so this one serialises the reviews of this
    // connection only.
    state.review_lock = std::make_shared<runtime::AsyncLock>();
  }
  state.open_reviews = std::make_shared<OpenReviews>();
  state.recovery_executor = context.recovery_executor;
  state.approvals = context.approvals;
  state.action_cancellations = std::make_shared<ActionCancellations>();
  state.in_flight = std::make_shared<InFlightActions>();
  state.paused = std::make_shared<std::atomic<bool>>(false);
  state.custody_proofs = std::make_shared<CustodyProofs>();
  return state;
}

}  // namespace tarno::chat_runner::station_requests
