#pragma once

// The Station's signed answer to a recovery review that it did not carry out, or cannot tell
// whether it took effect. A receipt answers a review that it executed.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/domain/actor.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

enum class RecoveryReviewDecisionKind : std::uint8_t {
  Denied,         // "denied": refused, not carried out
  Failed,         // "failed": not carried out
  EffectUnknown,  // "effect_unknown"
};
bool read_json(json::Reader& reader, RecoveryReviewDecisionKind& value);
void write_json(json::Writer& writer, RecoveryReviewDecisionKind value);

struct RecoveryReviewDecisionBody {
  static constexpr std::uint16_t kSchemaVersion = 1;
  static constexpr std::size_t kMaxReasonCodeBytes = 128;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid review_id;
  ContentHash review_hash;   // carried as given
  ContentHash command_hash;  // carried as given
  StationId station_id;
  PassageId passage_id;
  ActorRef authorized_owner;  // its kind is not checked
  RecoveryReviewDecisionKind decision = RecoveryReviewDecisionKind::Denied;
  std::string reason_code;  // [a-z0-9_], 1 to 128 bytes
  std::int64_t decided_at_ms = 0;

  bool operator==(const RecoveryReviewDecisionBody&) const = default;
};
TARNO_JSON_DECLARE(RecoveryReviewDecisionBody);

struct SignedRecoveryReviewDecision {
  static constexpr std::string_view kSigningDomain = "tarno.station.recovery-decision.v2";

  RecoveryReviewDecisionBody decision;
  ContentHash decision_hash;
  DetachedSignature station_signature;

  // In this order: schema, review, Station, Passage and owner ids, decided_at_ms, the reason
  // code; then the canonical signing payload.
  static std::expected<std::string, DomainError> signing_bytes_for(
      const RecoveryReviewDecisionBody& decision);
  // The same checks and hash; the signature is taken as given.
  static std::expected<SignedRecoveryReviewDecision, DomainError> make(
      RecoveryReviewDecisionBody decision, DetachedSignature station_signature);

  bool operator==(const SignedRecoveryReviewDecision&) const = default;
};
TARNO_JSON_DECLARE(SignedRecoveryReviewDecision);

}  // namespace tarno::core
