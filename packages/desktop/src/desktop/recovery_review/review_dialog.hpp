#pragma once

// What the two review dialogs share: the brokers they read, the following of a broker's
// revisions, and the frame of the modal dialog around the facts of one review.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/recovery_review/owner_review_brokers.hpp"
#include "core/domain/identifiers.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::desktop::recovery_review {

// The pending list a dialog keeps: every write counts as a change, so the dialog is drawn and
// its page script runs again even when the list is the same.
template <class Review>
struct PendingReviews {
  std::vector<Review> reviews;
  std::uint64_t writes = 0;
  bool operator==(const PendingReviews& other) const { return writes == other.writes; }
};

// The brokers provided above (tests provide their own pair), else the process-wide pair.
ReviewBrokers use_review_brokers(reactive::Scope& cx);

// A hook: a subscription to a broker's revision, made on the first render (the current value
// counts as seen) and kept while mounted.
std::shared_ptr<RevisionSubscription> use_revision_subscription(
    reactive::Scope& cx, const std::function<RevisionSubscription()>& subscribe);

// On the first render only: calls `on_change` on the UI thread after each later revision the
// subscription sees, while the instance stays mounted.
void follow_revisions(reactive::Scope& cx,
                      const std::shared_ptr<RevisionSubscription>& subscription,
                      std::function<void()> on_change);

// A newly shown review's buttons act only this long after it appeared: a double click, or a
// click already on its way, meant for what was under the pointer cannot decide it unseen.
inline constexpr std::chrono::milliseconds kReviewArmingDelay{600};

// A hook: the id of the shown review once its arming delay has passed (none before). `shown` is
// the review the dialog shows now, if any.
reactive::Signal<std::optional<core::Uuid>> use_review_arming(reactive::Scope& cx,
                                                              std::optional<core::Uuid> shown);

struct ReviewDialogParts {
  std::string_view id_prefix;    // "native-recovery" or "native-local-release"
  core::Uuid review_id;          // keys the dialog: another review is another dialog
  std::string_view extra_class;  // added to "native-recovery-dialog"
  std::string_view title;
  std::string_view intro;
  std::string_view queue_label;
  std::string_view privacy_title;
  std::string_view privacy_body;
  std::string_view deny;
  std::string_view approve;
  std::size_t pending = 0;
  std::vector<reactive::Node> facts;  // the rows of the facts list
  std::function<void()> on_deny;
  std::function<void()> on_approve;
};

// The backdrop and the modal dialog, keyed by the review: when the next review replaces this
// one, the buttons are new elements, and a click still on its way to the old ones reaches none.
reactive::Node review_dialog(ReviewDialogParts parts);

// Whether the owner is told that the Station withdrew a review (its connection ended): when the
// broker's count of withdrawn reviews rose past `seen`, and no other review is shown instead.
void follow_withdrawals(std::uint64_t count, bool reviews_pending,
                        reactive::Signal<std::uint64_t> seen, reactive::Signal<bool> notice);

// That notice, in place of the dialog: a status line and a button that dismisses it.
reactive::Node withdrawn_notice(std::string_view id_prefix, std::string_view text,
                                std::string_view dismiss, std::function<void()> on_dismiss);

// One row of the facts list: a label and its value element (a `dd`).
reactive::Node fact_row(std::string_view label, reactive::Node value);
// A `dd` holding the text in a `code` element.
reactive::Node code_value(std::string text, std::string_view code_class = {});
// A `dd` holding the text, with an optional class.
reactive::Node text_value(std::string text, std::string_view dd_class = {});

}  // namespace tarno::desktop::recovery_review
