// Placeholder until the review handlers land: a review is left unanswered, which the service
// treats as a Station that has not decided.
#include "chat_runner/tunnel_v2/review_tasks.hpp"

namespace tarno::chat_runner::tunnel_v2 {

boost::asio::awaitable<void> run_recovery_review(SharedState, UpSender, runtime::CancellationToken,
                                                 core::RecoveryReviewEnvelope) {
  co_return;
}

boost::asio::awaitable<void> run_local_release_review(SharedState, UpSender,
                                                      runtime::CancellationToken,
                                                      core::LocalReleaseReviewEnvelope) {
  co_return;
}

}  // namespace tarno::chat_runner::tunnel_v2
