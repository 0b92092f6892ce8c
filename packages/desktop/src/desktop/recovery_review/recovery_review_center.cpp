// The recovery review dialog: the oldest pending recovery review of the recovery broker, with
// the Passage, the operation, the number of targets and the time left; nothing else of the
// recovery reaches the page.

#include <chrono>
#include <string>

#include "core/domain/identifiers.hpp"
#include "desktop/recovery_review/review_dialog.hpp"
#include "desktop/recovery_review/review_dialog_scripts.hpp"
#include "desktop/recovery_review/review_format.hpp"
#include "desktop/recovery_review/review_session.hpp"
#include "desktop/recovery_review/station_copy.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"

namespace tarno::desktop::recovery_review {

using namespace tarno::reactive;
using RecoveryPending = PendingReviews<LocalRecoveryReview>;

// Shows the front of the recovery snapshot, the notice of a withdrawn review, or nothing. A
// revision from the broker leads to a new snapshot in `pending`, which drives the page script and
// the markup. A click goes back to the broker through `decide`, and the dialog changes only once a
// new snapshot is read. The release dialog gives way to this one, so nothing here looks at the
// release queue.
Node recovery_review_center(Scope& cx) {
  const auto& copy = ui::i18n::use_copy(cx, station_copy::RECOVERY);
  const ReviewBrokers brokers = use_review_brokers(cx);
  const auto recovery = brokers.recovery;

  // Subscribed before the first snapshot, so no change between the two is missed.
  const auto subscription = use_revision_subscription(cx, [&] { return recovery->subscribe(); });
  auto pending = use_signal_with(cx, [&] { return RecoveryPending{recovery->snapshot(), 0}; });
  // Starts at the broker's present count, so withdrawals from before this dialog was mounted raise
  // no notice.
  auto withdrawn = use_signal_with(cx, [&] { return recovery->withdrawn(); });
  auto notice = use_signal_with(cx, [] { return false; });
  follow_revisions(cx, subscription, [pending, recovery, withdrawn, notice] {
    auto reviews = recovery->snapshot();
    // Tests `reviews` before the next statement moves it away.
    follow_withdrawals(recovery->withdrawn(), !reviews.empty(), withdrawn, notice);
    pending.set(RecoveryPending{std::move(reviews), pending.peek().writes + 1});
  });
  auto clock = use_signal_with(cx, [&] { return recovery->now(); });

  use_interval(cx, std::chrono::seconds(1), [pending, clock, recovery] {
    // With no review waiting there is no time left to show, so the clock signal is left alone.
    if (!pending.peek().reviews.empty()) clock.set(recovery->now());
  });
  use_effect(cx, [&cx, pending] {
    const bool shown = !pending.read().reviews.empty();
    run_script(cx, std::string(shown ? opening_review_script : closing_review_script));
  });
  const auto& reviews = pending.read().reviews;
  // Only the front review is armed. When it is settled and another moves up, the id changes and
  // the new one has to wait out the delay itself.
  const auto armed = use_review_arming(
      cx, reviews.empty() ? std::nullopt : std::optional(reviews.front().review_id));

  if (reviews.empty()) {
    if (!notice.read()) return fragment({});
    return withdrawn_notice("native-recovery", copy.withdrawn_notice, copy.dismiss,
                            [notice] { notice.set(false); });
  }
  const LocalRecoveryReview& review = reviews.front();
  // A copy, since the click handlers outlive this render and `review` points into the signal's
  // value.
  const core::Uuid id = review.review_id;
  // Only the review shown, once armed, is decided: a click that arrives for another is ignored.
  const auto decide = [recovery, pending, armed, id](OwnerReviewDecision decision) {
    // If the dialog was drawn for A and B is in front by the time of the click, the ids differ and
    // nothing is sent. If A is still in front but its delay is not over, `armed` is empty or holds
    // an earlier id, and the click is dropped too.
    const auto& shown = pending.peek().reviews;
    if (shown.empty() || shown.front().review_id != id || armed.peek() != id) return;
    recovery->decide(id, decision);
  };

  return review_dialog(ReviewDialogParts{
      .id_prefix = "native-recovery",
      .review_id = id,
      .extra_class = {},
      .title = copy.title,
      .intro = copy.intro,
      .queue_label = copy.queue_label,
      .privacy_title = copy.privacy_title,
      .privacy_body = copy.privacy_body,
      .deny = copy.deny,
      .approve = copy.approve,
      .pending = reviews.size(),
      .facts =
          {
              fact_row(copy.passage_label, code_value(review.passage_id.to_string())),
              fact_row(copy.operation_label,
                       text_value(std::string(operation_text(review.operation, copy)))),
              fact_row(copy.targets_label, text_value(target_count_text(review.target_count, copy),
                                                      "native-recovery-number")),
              fact_row(copy.time_label, text_value(time_left_text(review.deadline_ms, clock.read()),
                                                   "native-recovery-time")),
          },
      .on_deny = [decide] { decide(OwnerReviewDecision::Denied); },
      .on_approve = [decide] { decide(OwnerReviewDecision::Approved); },
  });
}

}  // namespace tarno::desktop::recovery_review
