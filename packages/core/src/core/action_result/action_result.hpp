#pragma once

// The Station's signed answer to one signed action: the result body, its content hash and the
// device key's signature over the canonical {protocol: 2, result, result_hash}. Reading checks
// the body and the hash (the ActionResultWire stage), never the signature: the service does.

#include <cstdint>
#include <expected>
#include <string>

#include "core/action_result/action_result_body.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct BoundedActionIntent;
struct ActionEnvelope;

struct ActionResult {
  ActionResultBody result;
  ContentHash result_hash;
  DetachedSignature station_signature;

  // The bytes the device key signs, for a valid body.
  static std::expected<std::string, DomainError> signing_bytes_for(const ActionResultBody& body);
  // Validates and hashes the body; the signature is taken as given.
  static std::expected<ActionResult, DomainError> make(ActionResultBody body,
                                                       DetachedSignature station_signature);

  // The body's rule, then the stored hash: HashMismatch("action result").
  std::expected<void, DomainError> verify_integrity() const;
  // Integrity, the intent's rule, the five ids and the intent hash, the release's contract
  // hash, then the effect report against the signed effect expectation and the outcome.
  std::expected<void, DomainError> validate_for_intent(const BoundedActionIntent& intent) const;
  // The envelope's intent and action hash (HashMismatch("action")), then validate_for_intent.
  // The envelope's signature, grants and times are the execution check's.
  std::expected<void, DomainError> validate_for_action(const ActionEnvelope& envelope) const;

  bool operator==(const ActionResult&) const = default;
};
TARNO_JSON_DECLARE(ActionResult);

// The record whose canonical JSON the device key signs; signing_bytes_for builds the same
// bytes without copying the body.
struct ResultSigningPayload {
  std::uint16_t protocol = 2;  // the Station link protocol
  ContentHash result_hash;
  ActionResultBody result;
};
void write_json(json::Writer& writer, const ResultSigningPayload& value);

}  // namespace tarno::core
