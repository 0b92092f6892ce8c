#include "chat_runner/tunnel_v2/review_tasks.hpp"

#include <spdlog/spdlog.h>

#include <exception>
#include <optional>
#include <utility>

#include "chat_runner/tunnel_v2/local_release_review.hpp"
#include "chat_runner/tunnel_v2/recovery_review.hpp"
#include "runtime/blocking.hpp"

namespace tarno::chat_runner::tunnel_v2 {
namespace {

// Runs `job` on the blocking pool (the owner may take minutes) and sends what it answers; a job
// that throws sends nothing.
template <class Job>
boost::asio::awaitable<void> answer_from_pool(UpSender up, Job job, std::string_view review) {
  std::optional<core::StationUpMsgV2> message;
  try {
    message = co_await runtime::spawn_blocking(std::move(job));
  } catch (const std::exception& error) {
    spdlog::error("Station review job failed review={} error={}", review, error.what());
    co_return;
  }
  // False when the session already ended: the answer is dropped.
  if (message) (void)co_await up.send(std::move(*message));
}

}  // namespace

boost::asio::awaitable<void> run_recovery_review(SharedState state, UpSender up,
                                                 runtime::CancellationToken cancel,
                                                 core::RecoveryReviewEnvelope envelope) {
  auto job = [state = std::move(state), cancel = std::move(cancel),
              envelope = std::move(envelope)] {
    return process_recovery_review(state, envelope, cancel);
  };
  co_await answer_from_pool(std::move(up), std::move(job), "recovery");
}

boost::asio::awaitable<void> run_local_release_review(SharedState state, UpSender up,
                                                      runtime::CancellationToken cancel,
                                                      core::LocalReleaseReviewEnvelope envelope) {
  auto job = [state = std::move(state), cancel = std::move(cancel),
              envelope = std::move(envelope)] {
    return process_local_release_review(state, envelope, cancel);
  };
  co_await answer_from_pool(std::move(up), std::move(job), "local_release");
}

}  // namespace tarno::chat_runner::tunnel_v2
