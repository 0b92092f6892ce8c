#pragma once

// The service's signed request to release a held-back output: who asks, who receives, why,
// which owner decides, and the window in which the decision may be made.

#include <cstdint>
#include <expected>
#include <string>

#include "core/domain/actor.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/local_release/local_release_descriptor.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// One value each: "tarno_passage_runtime" and "continue_passage_under_accepted_contract".
enum class LocalReleaseDestination : std::uint8_t { TarnoPassageRuntime };
enum class LocalReleasePurpose : std::uint8_t { ContinuePassageUnderAcceptedContract };

bool read_json(json::Reader& reader, LocalReleaseDestination& value);
void write_json(json::Writer& writer, LocalReleaseDestination value);
bool read_json(json::Reader& reader, LocalReleasePurpose& value);
void write_json(json::Writer& writer, LocalReleasePurpose value);

struct LocalReleaseReviewBody {
  static constexpr std::uint16_t kSchemaVersion = 1;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid review_id;
  LocalReleaseDescriptor descriptor;
  ActorRef requester;
  ActorRef recipient;
  LocalReleaseDestination destination = LocalReleaseDestination::TarnoPassageRuntime;
  std::string model_policy;
  LocalReleasePurpose purpose = LocalReleasePurpose::ContinuePassageUnderAcceptedContract;
  ActorRef authorized_owner;
  std::int64_t issued_at_ms = 0;
  std::int64_t expires_at_ms = 0;

  std::expected<void, DomainError> validate() const;
  bool operator==(const LocalReleaseReviewBody&) const = default;
};
TARNO_JSON_DECLARE(LocalReleaseReviewBody);

// Read as received: neither the body nor the hash is checked until verify_signature.
struct LocalReleaseReviewEnvelope {
  static constexpr std::string_view kSigningDomain = "tarno.station.local-release-review.v1";

  LocalReleaseReviewBody review;
  ContentHash review_hash;
  DetachedSignature cloud_signature;

  // The body's rules, then its hash, then the service's signature under `trusted`.
  std::expected<void, DomainError> verify_signature(const SigningKeyMetadata& trusted) const;
  bool operator==(const LocalReleaseReviewEnvelope&) const = default;
};
TARNO_JSON_DECLARE(LocalReleaseReviewEnvelope);

}  // namespace tarno::core
