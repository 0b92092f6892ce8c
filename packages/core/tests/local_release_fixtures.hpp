/*
 * Builds a new descriptor or review body by value on each call, so a test can alter its copy
 * without affecting another. Times are offsets from kCreatedAt and nest: the review runs from 1000
 * to 300000 ms after it, inside the descriptor's 600000 ms.
 */
#pragma once

// Valid local release records that tests change one field at a time.

#include <string>

#include "core/local_release/local_release_descriptor.hpp"
#include "core/local_release/local_release_receipt.hpp"
#include "core/local_release/local_release_review.hpp"
#include "fixture_values.hpp"

namespace tarno::core::local_release_fixtures {

using fixture_values::hash_of;
using fixture_values::id_of;

inline constexpr std::int64_t kCreatedAt = 1'700'000'000'000;

inline LocalReleaseDescriptor descriptor() {
  LocalReleaseDescriptor d;
  d.handle = "lr_abc-DEF_9";
  d.station_id = id_of<StationId>(1);
  d.passage_id = id_of<PassageId>(2);
  d.action_id = id_of<ActionId>(3);
  d.contract_hash = hash_of("contract");
  d.action_hash = hash_of("action");
  d.output_commitment = hash_of("commitment");
  d.category_counts = {{"email", 2}, {"phone", 1}};
  // The sum of the counts above, 2 for email plus 1 for phone.
  d.value_count = 3;
  d.output_size_bytes = 120;
  d.artifacts = {{"artifact-1", "image/png", 2048}, {"artifact-2", std::nullopt, 10}};
  d.created_at_ms = kCreatedAt;
  d.expires_at_ms = kCreatedAt + 600000;
  return d;
}

inline ActorRef user(std::uint8_t n) {
  return ActorRef{ActorKind::User, id_of<Uuid>(n)};
}

inline LocalReleaseReviewBody review_body() {
  LocalReleaseReviewBody b;
  b.review_id = id_of<Uuid>(10);
  b.descriptor = descriptor();
  b.requester = user(20);
  // The same user as the requester, because review validation refuses a different recipient.
  b.recipient = user(20);
  b.model_policy = "local-only:v1/strict@tarno_1.0";
  b.authorized_owner = user(21);
  b.issued_at_ms = kCreatedAt + 1000;
  b.expires_at_ms = kCreatedAt + 300000;
  return b;
}

}  // namespace tarno::core::local_release_fixtures
