#pragma once

// The two process-wide owner review brokers. A review call from the Station runtime thread
// blocks until the owner decides in a review dialog, the review's deadline passes, the
// pending reviews are closed or cancelled, or the Station withdraws the review (its
// connection ended). Each broker has one mutex, one condition variable
// and a revision counter the dialogs follow; no code path holds both brokers' mutexes.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "chat_runner/policy/approval_sink.hpp"
#include "desktop/recovery_review/review_clock.hpp"
#include "desktop/recovery_review/revision_watch.hpp"

namespace tarno::desktop::recovery_review {

using OwnerReviewDecision = chat_runner::policy::ReviewDecision;
using chat_runner::policy::LocalRecoveryReview;
using chat_runner::policy::LocalReleaseReview;

namespace detail {
template <class Review>
class ReviewQueue;
}  // namespace detail

class LocalReleaseBroker {
 public:
  explicit LocalReleaseBroker(ReviewClock clock = unix_time_ms);
  ~LocalReleaseBroker();

  // Blocks; see RecoveryReviewBroker::review_recovery. Decided entries are kept for good.
  OwnerReviewDecision review(const LocalReleaseReview& review) const;
  // An owner decision; ignored for an unknown or decided review, and at or after the deadline.
  void decide(const core::Uuid& review_id, OwnerReviewDecision decision) const;
  // The pending reviews, oldest first.
  std::vector<LocalReleaseReview> snapshot() const;
  RevisionSubscription subscribe() const;
  std::uint64_t revision() const;
  std::int64_t now() const;
  // How many pending reviews the Station has withdrawn so far; the dialog tells the owner.
  std::uint64_t withdrawn() const;

  void begin_session() const;
  // Gives every pending review `closed`; closes the session when asked.
  void refuse_pending(bool close_session) const;

 private:
  std::unique_ptr<detail::ReviewQueue<LocalReleaseReview>> queue_;
};

// The desktop's approval sink: recovery reviews wait here, local release reviews in the
// release broker it was made with.
class RecoveryReviewBroker final : public chat_runner::policy::ApprovalSink {
 public:
  explicit RecoveryReviewBroker(std::shared_ptr<const LocalReleaseBroker> releases,
                                ReviewClock clock = unix_time_ms);
  ~RecoveryReviewBroker() override;

  // No local confirmation is offered here.
  bool locally_confirm(std::string_view tool, std::string_view summary) const override;
  OwnerReviewDecision review_recovery(const LocalRecoveryReview& review) const override;
  OwnerReviewDecision review_local_release(const LocalReleaseReview& review) const override;

  // An owner decision; at or after the deadline a pending review is marked timed out instead.
  void decide(const core::Uuid& review_id, OwnerReviewDecision decision) const;
  std::vector<LocalRecoveryReview> snapshot() const;
  RevisionSubscription subscribe() const;
  std::uint64_t revision() const;
  std::int64_t now() const;
  std::uint64_t withdrawn() const;

  void begin_session() const;
  void refuse_pending(bool close_session) const;

  const std::shared_ptr<const LocalReleaseBroker>& releases() const { return releases_; }

 private:
  std::shared_ptr<const LocalReleaseBroker> releases_;
  std::unique_ptr<detail::ReviewQueue<LocalRecoveryReview>> queue_;
};

// The process-wide brokers, made on first use and never destroyed.
const std::shared_ptr<const RecoveryReviewBroker>& recovery_reviews();
const std::shared_ptr<const LocalReleaseBroker>& local_releases();

// A recovery broker with its release broker: the process-wide pair, or a test's own.
struct ReviewBrokers {
  std::shared_ptr<const RecoveryReviewBroker> recovery;
  std::shared_ptr<const LocalReleaseBroker> releases;
};
ReviewBrokers process_review_brokers();
ReviewBrokers make_review_brokers(ReviewClock clock);

// The session operations on one pair: recovery broker first, then the release broker.
void begin_session(const ReviewBrokers& brokers);
void close_session(const ReviewBrokers& brokers);
void cancel_pending(const ReviewBrokers& brokers);

}  // namespace tarno::desktop::recovery_review
