#pragma once

// The owner-review session of the desktop: the Station runtime's recovery and local release
// reviews wait in two process-wide brokers until the owner decides in a review dialog. Reviews
// are accepted only while the session is open (the Station runtime bridge is mounted).

#include <memory>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "station/supervisor/owner_reviews.hpp"

namespace tarno::desktop::recovery_review {

void begin_session();
void close_session();
void cancel_pending();

// The brokers as the supervisor's owner-review registry, for install_desktop_owner_reviews.
std::shared_ptr<const station::OwnerReviews> desktop_owner_reviews();

// The two modal review dialogs the signed-in layout mounts; at most one is visible.
reactive::Node recovery_review_center(reactive::Scope& cx);
reactive::Node local_release_review_center(reactive::Scope& cx);

}  // namespace tarno::desktop::recovery_review
