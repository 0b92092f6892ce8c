#include "chat_runner/tunnel_v2/review_tasks.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>
#include <optional>
#include <utility>

#include "chat_runner/tunnel_v2/local_release_review.hpp"
#include "chat_runner/tunnel_v2/recovery_review.hpp"
#include "runtime/blocking.hpp"

namespace tarno::chat_runner::tunnel_v2 {
namespace {

// Runs `job` on the blocking pool (the owner may take minutes) and sends what it answers; for a
// job that throws, what `when_thrown` answers.
template <class Job, class WhenThrown>
boost::asio::awaitable<void> answer_from_pool(UpSender up, Job job, WhenThrown when_thrown,
                                              std::string_view review) {
  std::optional<core::StationUpMsgV2> message;
  bool thrown = false;
  try {
    message = co_await runtime::spawn_blocking(std::move(job));
  } catch (const std::exception& error) {
    spdlog::error("Station review job failed review={} error={}", review, error.what());
    thrown = true;
  } catch (...) {
    spdlog::error("Station review job failed review={}", review);
    thrown = true;
  }
  if (thrown) message = when_thrown();
  // False when the session already ended: the answer is dropped.
  if (message) (void)co_await up.send(std::move(*message));
}

}  // namespace

boost::asio::awaitable<void> run_recovery_review(SharedState state, UpSender up,
                                                 runtime::CancellationToken cancel,
                                                 core::RecoveryReviewEnvelope envelope) {
  // A job that threw may have run the recovery, or stopped part-way: its effect is unknown, and
  // the Station pauses as for any recovery whose effect it cannot prove.
  auto when_thrown = [state, envelope]() -> std::optional<core::StationUpMsgV2> {
    state.paused->store(true, std::memory_order_release);
    auto decision =
        signed_recovery_decision(*state.identity, envelope,
                                 core::RecoveryReviewDecisionKind::EffectUnknown,
                                 "local_recovery_effect_unknown");
    if (!decision) return std::nullopt;
    return core::StationUpMsgV2(std::move(*decision));
  };
  auto job = [state = std::move(state), cancel = std::move(cancel),
              envelope = std::move(envelope)] {
    return process_recovery_review(state, envelope, cancel);
  };
  co_await answer_from_pool(std::move(up), std::move(job), std::move(when_thrown), "recovery");
}

boost::asio::awaitable<void> run_local_release_review(SharedState state, UpSender up,
                                                      runtime::CancellationToken cancel,
                                                      core::LocalReleaseReviewEnvelope envelope) {
  auto job = [state = std::move(state), cancel = std::move(cancel),
              envelope = std::move(envelope)] {
    return process_local_release_review(state, envelope, cancel);
  };
  co_await answer_from_pool(
      std::move(up), std::move(job), [] { return std::optional<core::StationUpMsgV2>(); },
      "local_release");
}

}  // namespace tarno::chat_runner::tunnel_v2
