#pragma once

// The tasks that "recovery_review" and "local_release_review" start on the session's task set:
// each runs its review on the blocking pool (the owner may take minutes to answer) under the
// review lock, then sends its answer, if any, with an awaited send. A send after the session
// ended is dropped.

#include <boost/asio/awaitable.hpp>

#include "chat_runner/tunnel_v2/shared_state.hpp"
#include "chat_runner/tunnel_v2/up_messages.hpp"
#include "core/local_release/local_release_review.hpp"
#include "core/station_link/recovery_review.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::tunnel_v2 {

boost::asio::awaitable<void> run_recovery_review(SharedState state, UpSender up,
                                                 runtime::CancellationToken cancel,
                                                 core::RecoveryReviewEnvelope envelope);

boost::asio::awaitable<void> run_local_release_review(SharedState state, UpSender up,
                                                      runtime::CancellationToken cancel,
                                                      core::LocalReleaseReviewEnvelope envelope);

}  // namespace tarno::chat_runner::tunnel_v2
