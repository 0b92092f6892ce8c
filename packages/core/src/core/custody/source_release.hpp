#pragma once

// The source Station's signed release: it gives up custody of a Passage for exactly one
// verified offer, at the offer's checkpoint. Signed with the Station's device key.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/custody/custody_epoch.hpp"
#include "core/custody/handoff_offer.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct SourceReleaseBody {
  static constexpr std::uint16_t kSchemaVersion = 1;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid handoff_id;
  ContentHash offer_hash;
  PassageId passage_id;
  CustodyEpoch from_epoch;
  CustodyEpoch to_epoch;
  StationId source_station_id;
  ContentHash checkpoint_hash;  // of the offer's completed checkpoint
  std::int64_t released_at_ms = 0;

  // The body for `offer`, released at `released_at_ms` (inside the offer's window).
  static std::expected<SourceReleaseBody, DomainError> for_offer(const VerifiedHandoffOffer& offer,
                                                                 std::int64_t released_at_ms);
  // Schema, the members copied from the offer, the checkpoint hash, then the offer's window.
  std::expected<void, DomainError> validate_for_offer(const SignedHandoffOffer& offer) const;

  bool operator==(const SourceReleaseBody&) const = default;
};
TARNO_JSON_DECLARE(SourceReleaseBody);

struct SignedSourceRelease {
  static constexpr std::string_view kSigningDomain = "tarno.custody.source-release.v1";

  SourceReleaseBody release;
  ContentHash release_hash;
  DetachedSignature source_signature;

  // The canonical {"domain", "content_hash", "content"} the device key signs.
  static std::expected<std::string, DomainError> signing_bytes_for(const SourceReleaseBody& body);
  // Hashes the body; neither the body's rules nor the signature are tested here.
  static std::expected<SignedSourceRelease, DomainError> make(SourceReleaseBody body,
                                                              DetachedSignature source_signature);

  // The hash test every reader runs.
  std::expected<void, DomainError> verify_integrity() const;
  // The hash, `now_ms` >= 1, the offer binding, released at most 30000 ms ahead of `now_ms`,
  // then the signature by `source_key`.
  std::expected<std::reference_wrapper<const SignedSourceRelease>, DomainError> verify_for_offer(
      const VerifiedHandoffOffer& offer, const SigningKeyMetadata& source_key,
      std::int64_t now_ms) const;

  bool operator==(const SignedSourceRelease&) const = default;
};
// Reads the twin SignedSourceReleaseWire, then verify_integrity.
TARNO_JSON_DECLARE(SignedSourceRelease);

}  // namespace tarno::core
