/*
 * Passes the calls of the two owner review brokers on to a review queue each, and builds the
 * broker pairs that the dialogs use. The queues share one template and differ in review type,
 * equality test and rule flags. A review enters through `review` or `review_recovery`, is listed
 * by `snapshot`, and is settled by `decide` with the same id or by `refuse_pending`. The recovery
 * broker also accepts release reviews, but hands them to the release broker it shares ownership
 * of.
 */
#include "desktop/recovery_review/owner_review_brokers.hpp"

#include "desktop/recovery_review/review_queue.hpp"

namespace tarno::desktop::recovery_review {

namespace {

// Two reviews are the same only if every field listed here agrees: one `review_id` with
// `target_count` 2 in one and 3 in the other counts as different.
bool same_recovery(const LocalRecoveryReview& a, const LocalRecoveryReview& b) {
  return a.review_id == b.review_id && a.station_id == b.station_id &&
         a.passage_id == b.passage_id && a.target_count == b.target_count &&
         a.deadline_ms == b.deadline_ms && a.operation == b.operation;
}

bool same_artifact(const chat_runner::policy::LocalReleaseArtifactView& a,
                   const chat_runner::policy::LocalReleaseArtifactView& b) {
  return a.label == b.label && a.media_type == b.media_type && a.size_bytes == b.size_bytes;
}

// Artifacts are compared in order and number, so the lists [A, B] and [B, A] make two reviews
// differ even with the same id and hashes. A field not listed here has no say in the result.
bool same_release(const LocalReleaseReview& a, const LocalReleaseReview& b) {
  return a.review_id == b.review_id && a.station_id == b.station_id &&
         a.passage_id == b.passage_id && a.action_id == b.action_id &&
         a.action_hash == b.action_hash && a.contract_hash == b.contract_hash &&
         a.model_policy == b.model_policy && a.tool == b.tool &&
         a.required_capability == b.required_capability && a.categories == b.categories &&
         std::ranges::equal(a.artifacts, b.artifacts, same_artifact) &&
         a.value_count == b.value_count && a.output_bytes == b.output_bytes &&
         a.deadline_ms == b.deadline_ms && a.requester == b.requester && a.recipient == b.recipient;
}

// With a deadline of 5000 and a clock reading 5000, a decision is already late: here it turns the
// pending review into a timed out one, while under the release rules below it has no effect.
constexpr detail::QueueRules recovery_rules{
    .purge_decided = true, .late_decision_times_out = true, .always_publish_on_begin = false};
constexpr detail::QueueRules release_rules{
    .purge_decided = false, .late_decision_times_out = false, .always_publish_on_begin = true};

}  // namespace

LocalReleaseBroker::LocalReleaseBroker(ReviewClock clock)
    : queue_(std::make_unique<detail::ReviewQueue<LocalReleaseReview>>(
          std::move(clock), release_rules, same_release)) {}
// Defined here, where `ReviewQueue` is a complete type: the header only declares it, and
// `unique_ptr` cannot delete an incomplete type.
LocalReleaseBroker::~LocalReleaseBroker() = default;

// Const although it changes the queue: constness stops at the `unique_ptr`, which lets holders of
// a `shared_ptr<const LocalReleaseBroker>` submit and decide reviews.
OwnerReviewDecision LocalReleaseBroker::review(const LocalReleaseReview& review) const {
  return queue_->review(review);
}
void LocalReleaseBroker::decide(const core::Uuid& review_id, OwnerReviewDecision decision) const {
  queue_->decide(review_id, decision);
}
std::vector<LocalReleaseReview> LocalReleaseBroker::snapshot() const {
  return queue_->snapshot();
}
RevisionSubscription LocalReleaseBroker::subscribe() const {
  return queue_->subscribe();
}
std::uint64_t LocalReleaseBroker::revision() const {
  return queue_->revision();
}
std::int64_t LocalReleaseBroker::now() const {
  return queue_->now();
}
std::uint64_t LocalReleaseBroker::withdrawn() const {
  return queue_->withdrawn();
}
void LocalReleaseBroker::begin_session() const {
  queue_->begin_session();
}
void LocalReleaseBroker::refuse_pending(bool close_session) const {
  queue_->refuse_pending(close_session);
}

RecoveryReviewBroker::RecoveryReviewBroker(std::shared_ptr<const LocalReleaseBroker> releases,
                                           ReviewClock clock)
    : releases_(std::move(releases)),
      queue_(std::make_unique<detail::ReviewQueue<LocalRecoveryReview>>(
          std::move(clock), recovery_rules, same_recovery)) {}
RecoveryReviewBroker::~RecoveryReviewBroker() = default;

bool RecoveryReviewBroker::locally_confirm(std::string_view, std::string_view) const {
  return false;
}
OwnerReviewDecision RecoveryReviewBroker::review_recovery(const LocalRecoveryReview& review) const {
  return queue_->review(review);
}
// The review does not enter this broker's own queue, so `snapshot`, `revision` and
// `refuse_pending` of this class do not cover it.
OwnerReviewDecision RecoveryReviewBroker::review_local_release(
    const LocalReleaseReview& review) const {
  return releases_->review(review);
}
void RecoveryReviewBroker::decide(const core::Uuid& review_id, OwnerReviewDecision decision) const {
  queue_->decide(review_id, decision);
}
std::vector<LocalRecoveryReview> RecoveryReviewBroker::snapshot() const {
  return queue_->snapshot();
}
RevisionSubscription RecoveryReviewBroker::subscribe() const {
  return queue_->subscribe();
}
std::uint64_t RecoveryReviewBroker::revision() const {
  return queue_->revision();
}
std::int64_t RecoveryReviewBroker::now() const {
  return queue_->now();
}
std::uint64_t RecoveryReviewBroker::withdrawn() const {
  return queue_->withdrawn();
}
void RecoveryReviewBroker::begin_session() const {
  queue_->begin_session();
}
void RecoveryReviewBroker::refuse_pending(bool close_session) const {
  queue_->refuse_pending(close_session);
}

const std::shared_ptr<const LocalReleaseBroker>& local_releases() {
  // No destructor runs for the heap object at exit, so a thread still blocked in a review does not
  // lose the broker under it. The static is initialised once even if two threads call at the same
  // time.
  static const auto* broker =
      new std::shared_ptr<const LocalReleaseBroker>(std::make_shared<LocalReleaseBroker>());
  return *broker;
}

const std::shared_ptr<const RecoveryReviewBroker>& recovery_reviews() {
  // Built on `local_releases()`, so both process-wide accessors lead to the same release broker.
  static const auto* broker = new std::shared_ptr<const RecoveryReviewBroker>(
      std::make_shared<RecoveryReviewBroker>(local_releases()));
  return *broker;
}

ReviewBrokers process_review_brokers() {
  return {recovery_reviews(), local_releases()};
}

ReviewBrokers make_review_brokers(ReviewClock clock) {
  // Each broker gets its own copy of the clock function, so a clock with changing state has to
  // keep it behind a pointer or reference for both to see the same time.
  auto releases = std::make_shared<LocalReleaseBroker>(clock);
  auto recovery = std::make_shared<RecoveryReviewBroker>(releases, clock);
  return {std::move(recovery), std::move(releases)};
}

void begin_session(const ReviewBrokers& brokers) {
  brokers.recovery->begin_session();
  brokers.releases->begin_session();
}

void close_session(const ReviewBrokers& brokers) {
  brokers.recovery->refuse_pending(true);
  brokers.releases->refuse_pending(true);
}

void cancel_pending(const ReviewBrokers& brokers) {
  // False leaves the sessions open: the reviews waiting now are refused, and the session itself
  // goes on.
  brokers.recovery->refuse_pending(false);
  brokers.releases->refuse_pending(false);
}

}  // namespace tarno::desktop::recovery_review
