#include "chat_runner/station_requests/review_tasks.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "chat_runner/station_requests/local_release_review.hpp"
#include "chat_runner/station_requests/recovery_review.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "runtime/blocking.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

using Slot = std::optional<core::Uuid> OpenReviews::*;

enum class Claim { taken, same, busy };

Claim claim(OpenReviews& open, Slot slot, const core::Uuid& review_id) {
  std::lock_guard lock(open.mutex);
  auto& held = open.*slot;
  if (!held) {
    held = review_id;
    return Claim::taken;
  }
  return *held == review_id ? Claim::same : Claim::busy;
}

// Frees the connection's slot of a review kind when its task ends, however it ends.
struct SlotRelease {
  std::shared_ptr<OpenReviews> open;
  Slot slot;
  core::Uuid review_id;
  ~SlotRelease() {
    if (!open) return;
    std::lock_guard lock(open->mutex);
    auto& held = (*open).*slot;
    if (held == review_id) held.reset();
  }
};

// The review lock as the blocking job holds it: the permit goes back before the lock's owner.
struct HeldLock {
  std::shared_ptr<runtime::AsyncLock> lock;
  runtime::AsyncLock::Guard permit;
};

bool is_abort(const boost::system::system_error& error) {
  return error.code() == boost::asio::error::operation_aborted;
}

// Under the review lock, runs `job` on the blocking pool and sends what it answers; for a job
// that throws, what `when_thrown` answers. The lock is waited for as a task; the job keeps it
// until it ends, also when nobody waits for its answer any more.
template <class Job, class WhenThrown>
boost::asio::awaitable<void> answer_from_pool(SharedState state, UpSender up, Job job,
                                              WhenThrown when_thrown, std::string_view review) {
  auto permit = co_await state.review_lock->lock();
  HeldLock held{state.review_lock, std::move(permit)};
  auto work = [job = std::move(job), held = std::move(held)]() mutable { return job(); };
  std::optional<core::StationUpMsgV2> message;
  bool thrown = false;
  try {
    message = co_await runtime::spawn_blocking_detached(std::move(work));
  } catch (const boost::system::system_error& error) {
    if (is_abort(error)) throw;
    tunnel_log().error("Station review job failed review={} error={}", review, error.what());
    thrown = true;
  } catch (const std::exception& error) {
    tunnel_log().error("Station review job failed review={} error={}", review, error.what());
    thrown = true;
  } catch (...) {
    tunnel_log().error("Station review job failed review={}", review);
    thrown = true;
  }
  if (thrown) message = when_thrown();
  // False when the session already ended: the answer is dropped.
  if (message) (void)co_await up.send(std::move(*message));
}

}  // namespace

void start_recovery_review(const SharedState& state, core::RecoveryReviewEnvelope envelope,
                           const UpSender& up, runtime::TaskSet& tasks,
                           const runtime::CancellationToken& cancel) {
  if (!verified_recovery_review(state, envelope)) return;
  switch (claim(*state.open_reviews, &OpenReviews::recovery, envelope.review.review_id)) {
    case Claim::same:
      return;
    case Claim::busy:
      if (auto refusal = refuse_recovery_review(state, envelope)) offer(up, std::move(*refusal));
      return;
    case Claim::taken:
      break;
  }
  tasks.spawn(run_recovery_review(state.clone(), up, cancel, std::move(envelope)));
}

void start_local_release_review(const SharedState& state, core::LocalReleaseReviewEnvelope envelope,
                                const UpSender& up, runtime::TaskSet& tasks,
                                const runtime::CancellationToken& cancel) {
  if (!verified_local_release_review(state, envelope)) return;
  switch (claim(*state.open_reviews, &OpenReviews::local_release, envelope.review.review_id)) {
    case Claim::same:
      return;
    case Claim::busy:
      if (auto refusal = refuse_local_release_review(state, envelope))
        offer(up, std::move(*refusal));
      return;
    case Claim::taken:
      break;
  }
  tasks.spawn(run_local_release_review(state.clone(), up, cancel, std::move(envelope)));
}

boost::asio::awaitable<void> run_recovery_review(SharedState state, UpSender up,
                                                 runtime::CancellationToken cancel,
                                                 core::RecoveryReviewEnvelope envelope) {
  const SlotRelease release{state.open_reviews, &OpenReviews::recovery, envelope.review.review_id};
  // A job that threw may have run the recovery, or stopped part-way: its effect is unknown, and
  // the Station pauses as for any recovery whose effect it cannot prove.
  auto when_thrown = [state, envelope]() -> std::optional<core::StationUpMsgV2> {
    state.paused->store(true, std::memory_order_release);
    auto decision = signed_recovery_decision(*state.identity, envelope,
                                             core::RecoveryReviewDecisionKind::EffectUnknown,
                                             "local_recovery_effect_unknown");
    if (!decision) return std::nullopt;
    return core::StationUpMsgV2(std::move(*decision));
  };
  auto job = [state, cancel = std::move(cancel), envelope = std::move(envelope)] {
    return process_verified_recovery_review(state, envelope, cancel);
  };
  co_await answer_from_pool(std::move(state), std::move(up), std::move(job), std::move(when_thrown),
                            "recovery");
}

boost::asio::awaitable<void> run_local_release_review(SharedState state, UpSender up,
                                                      runtime::CancellationToken cancel,
                                                      core::LocalReleaseReviewEnvelope envelope) {
  const SlotRelease release{state.open_reviews, &OpenReviews::local_release,
                            envelope.review.review_id};
  auto job = [state, cancel = std::move(cancel), envelope = std::move(envelope)] {
    return process_verified_local_release_review(state, envelope, cancel);
  };
  co_await answer_from_pool(
      std::move(state), std::move(up), std::move(job),
      [] { return std::optional<core::StationUpMsgV2>(); }, "local_release");
}

}  // namespace tarno::chat_runner::station_requests
