// The local release dialog: the oldest pending local release review, with the exact action,
// the identities and the safe counts, never the content. A pending recovery review goes first:
// while one waits this dialog stays hidden and leaves the page state to the recovery dialog.

#include <chrono>
#include <string>
#include <vector>

#include "core/domain/capability.hpp"
#include "desktop/recovery_review/review_dialog.hpp"
#include "desktop/recovery_review/review_dialog_scripts.hpp"
#include "desktop/recovery_review/review_format.hpp"
#include "desktop/recovery_review/review_session.hpp"
#include "desktop/recovery_review/station_copy.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"

namespace tarno::desktop::recovery_review {

using namespace tarno::reactive;
using ReleasePending = PendingReviews<LocalReleaseReview>;

namespace {

// Returns an empty fragment when there are no artifacts, so the count row before it then stands
// alone with 0. The keys use the position, so two artifacts with the same text still get different
// keys: local-release-artifact-0 and local-release-artifact-1.
Node artifact_list(const LocalReleaseReview& review, const station_copy::LocalReleaseCopy& copy) {
  if (review.artifacts.empty()) return fragment({});
  std::vector<Node> items;
  items.reserve(review.artifacts.size());
  for (std::size_t i = 0; i < review.artifacts.size(); ++i) {
    items.push_back(h("li")
                        .key("local-release-artifact-" + std::to_string(i))
                        .child(h("code").child(artifact_text(review.artifacts[i]))));
  }
  return h("div")
      .cls("native-local-release-artifact-row")
      .children({
          h("dt").child(std::string(copy.artifact_details_label)),
          h("dd").child(h("ul").cls("native-local-release-artifacts").children(std::move(items))),
      });
}

}  // namespace

// Renders nothing, the notice that a review was withdrawn, or the dialog for the front of the
// release snapshot. Broker changes and a one second timer both go through `reread`, which stores a
// new snapshot in `pending`; the effect and the markup work from that signal. The hooks all run
// before the first early return, so each render calls them in the same order.
Node local_release_review_center(Scope& cx) {
  const auto& copy = ui::i18n::use_copy(cx, station_copy::LOCAL_RELEASE);
  const ReviewBrokers brokers = use_review_brokers(cx);
  const auto releases = brokers.releases;
  const auto recovery = brokers.recovery;

  // Both subscriptions are taken before the first snapshot below, so a review that arrives in
  // between is either in the snapshot or announced by a revision.
  const auto own = use_revision_subscription(cx, [&] { return releases->subscribe(); });
  const auto recoveries = use_revision_subscription(cx, [&] { return recovery->subscribe(); });
  auto pending = use_signal_with(cx, [&] { return ReleasePending{releases->snapshot(), 0}; });
  auto clock = use_signal_with(cx, [&] { return releases->now(); });
  auto withdrawn = use_signal_with(cx, [&] { return releases->withdrawn(); });
  auto notice = use_signal_with(cx, [] { return false; });
  const auto reread = [pending, releases, withdrawn, notice] {
    auto reviews = releases->snapshot();
    // Has to run before the next statement, which moves `reviews` away and would spoil the test
    // for emptiness.
    follow_withdrawals(releases->withdrawn(), !reviews.empty(), withdrawn, notice);
    // `writes` goes up by one each time, so the stored value differs from the last even when the
    // same reviews are still waiting. That matters when only the recovery queue changed: its state
    // is in no signal here, and this write is what makes the dialog look at it again.
    pending.set(ReleasePending{std::move(reviews), pending.peek().writes + 1});
  };
  // Its own broker, and the recovery broker: the dialog comes back when recovery reviews go.
  follow_revisions(cx, own, reread);
  follow_revisions(cx, recoveries, reread);
  use_interval(cx, std::chrono::seconds(1), [clock, releases, reread] {
    clock.set(releases->now());
    reread();
  });
  use_effect(cx, [&cx, pending, recovery] {
    // Read before the early return, so the effect depends on `pending` even on a run that leaves
    // the page to the recovery dialog.
    const bool shown = !pending.read().reviews.empty();
    if (!recovery->snapshot().empty()) return;
    run_script(cx, std::string(shown ? opening_review_script : closing_review_script));
  });
  const auto& reviews = pending.read().reviews;
  const bool hidden = reviews.empty() || !recovery->snapshot().empty();
  // A hidden release is passed as none, so no arming wait is started for a review the owner cannot
  // see.
  const auto armed =
      use_review_arming(cx, hidden ? std::nullopt : std::optional(reviews.front().review_id));

  // Comes before the notice as well: a withdrawal notice stays set while a recovery review waits
  // and can appear after it.
  if (!recovery->snapshot().empty()) return fragment({});
  if (reviews.empty()) {
    if (!notice.read()) return fragment({});
    return withdrawn_notice("native-local-release", copy.withdrawn_notice, copy.dismiss,
                            [notice] { notice.set(false); });
  }
  const LocalReleaseReview& review = reviews.front();
  // Copied, because the click handlers outlive this render while `review` points into the signal's
  // value, which a reread replaces.
  const core::Uuid id = review.review_id;
  // Only the review shown, once armed, is decided: a click that arrives for another is ignored.
  const auto decide = [releases, recovery, pending, armed, id](OwnerReviewDecision decision) {
    // The state is taken at the time of the click, not of the render. If the dialog was drawn for
    // A and a reread has since put B in front, A's buttons do nothing. The recovery broker is
    // asked directly, so a recovery review that arrived after the last render also blocks the
    // click.
    const auto& shown = pending.peek().reviews;
    if (shown.empty() || shown.front().review_id != id || armed.peek() != id ||
        !recovery->snapshot().empty())
      return;
    releases->decide(id, decision);
  };

  return review_dialog(ReviewDialogParts{
      .id_prefix = "native-local-release",
      .review_id = id,
      .extra_class = "native-local-release-dialog",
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
              fact_row(copy.review_id_label, code_value(review.review_id.to_string())),
              fact_row(copy.requester_label, code_value(review.requester.id.to_string())),
              fact_row(copy.recipient_label, code_value(review.recipient.id.to_string())),
              fact_row(copy.destination_label, text_value(std::string(copy.destination_value))),
              fact_row(copy.model_policy_label, code_value(review.model_policy)),
              fact_row(copy.purpose_label, text_value(std::string(copy.purpose_value))),
              fact_row(copy.passage_label, code_value(review.passage_id.to_string())),
              fact_row(copy.action_id_label, code_value(review.action_id.to_string())),
              fact_row(copy.tool_label, code_value(review.tool)),
              fact_row(copy.capability_label,
                       code_value(std::string(core::to_string(review.required_capability)))),
              fact_row(copy.action_hash_label,
                       code_value(review.action_hash.to_hex(), "native-local-release-hash")),
              fact_row(copy.categories_label, text_value(categories_text(review.categories))),
              fact_row(copy.values_label,
                       text_value(std::to_string(review.value_count), "native-recovery-number")),
              fact_row(
                  copy.output_size_label,
                  text_value(std::to_string(review.output_bytes) + " B", "native-recovery-number")),
              fact_row(copy.artifacts_label, text_value(std::to_string(review.artifacts.size()),
                                                        "native-recovery-number")),
              artifact_list(review, copy),
              fact_row(copy.time_label, text_value(time_left_text(review.deadline_ms, clock.read()),
                                                   "native-recovery-time")),
          },
      .on_deny = [decide] { decide(OwnerReviewDecision::Denied); },
      .on_approve = [decide] { decide(OwnerReviewDecision::Approved); },
  });
}

}  // namespace tarno::desktop::recovery_review
