// Placeholder until the review brokers and dialogs land.
#include "desktop/recovery_review/review_session.hpp"

namespace tarno::desktop::recovery_review {

// The session calls do nothing, the owner-review registry is the one refusing_owner_reviews
// returns, and both centers render an empty fragment, so no dialog appears from here.
void begin_session() {}
void close_session() {}
void cancel_pending() {}
std::shared_ptr<const station::OwnerReviews> desktop_owner_reviews() {
  return station::refusing_owner_reviews();
}
reactive::Node recovery_review_center(reactive::Scope&) { return reactive::fragment({}); }
reactive::Node local_release_review_center(reactive::Scope&) { return reactive::fragment({}); }

}  // namespace tarno::desktop::recovery_review
