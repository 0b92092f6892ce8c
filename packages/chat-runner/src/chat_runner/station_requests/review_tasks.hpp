#pragma once

// "recovery_review" and "local_release_review" as they arrive. The service's signature is
// checked at once, on the session's task: a forged review pauses the Station and is not
// answered, before anything is queued. A connection has at most one review of each kind in
// hand (waiting for the review lock, the owner or its answer's send): another of that kind is
// refused at once as closed, without being put to the owner, and a repeat of the very review
// in hand is left to it. So a flood of review frames holds no thread and no memory.
//
// A review in hand is a task on the session's task set. It takes the review lock without
// holding a thread while it waits, runs the review on the blocking pool (the owner may take
// minutes), and sends its answer, if any, with an awaited send. When the session ends the task
// is aborted at once and the review is withdrawn at the sink; the blocking job, which cannot be
// stopped, then ends on its own and its answer is dropped.

#include <boost/asio/awaitable.hpp>

#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_requests/up_messages.hpp"
#include "core/local_release/local_release_review.hpp"
#include "core/station_link/recovery_review.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/task_set.hpp"

namespace tarno::chat_runner::station_requests {

void start_recovery_review(const SharedState& state, core::RecoveryReviewEnvelope envelope,
                           const UpSender& up, runtime::TaskSet& tasks,
                           const runtime::CancellationToken& cancel);

void start_local_release_review(const SharedState& state, core::LocalReleaseReviewEnvelope envelope,
                                const UpSender& up, runtime::TaskSet& tasks,
                                const runtime::CancellationToken& cancel);

// The task of a review whose signature was checked.
boost::asio::awaitable<void> run_recovery_review(SharedState state, UpSender up,
                                                 runtime::CancellationToken cancel,
                                                 core::RecoveryReviewEnvelope envelope);

boost::asio::awaitable<void> run_local_release_review(SharedState state, UpSender up,
                                                      runtime::CancellationToken cancel,
                                                      core::LocalReleaseReviewEnvelope envelope);

}  // namespace tarno::chat_runner::station_requests
