#pragma once

// A bounded action as the service delivers it: the action, the hash of its intent, and the
// service's signature over both. The hash covers the intent alone, so a Gate grant can be
// added without changing it; the signature covers the grants too. Received only.

#include <cstdint>
#include <expected>
#include <string>

#include "core/action/bounded_action.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// The three members as read, before any check: the first step of reading an ActionEnvelope.
struct ActionEnvelopeWire {
  BoundedAction action;
  ContentHash action_hash;
  DetachedSignature cloud_signature;
  bool operator==(const ActionEnvelopeWire&) const = default;
};
bool read_json(json::Reader& reader, ActionEnvelopeWire& value);

// Reading guarantees a valid intent whose hash is action_hash; the signature is checked by the
// caller: verify_detached_signature(cloud key of the session, cloud_signature, signing_bytes()).
struct ActionEnvelope {
  BoundedAction action;
  ContentHash action_hash;  // of the intent's canonical JSON, never of the whole action
  DetachedSignature cloud_signature;

  // The canonical JSON of the ActionSigningPayload {protocol: 2, action_hash as stored,
  // action}. Checks nothing.
  std::expected<std::string, DomainError> signing_bytes() const;

  // The intent's rule, then action_hash against its recomputed hash, else
  // HashMismatch("action").
  std::expected<void, DomainError> verify_integrity() const;

  // verify_integrity, then BoundedAction::validate_for_execution. Takes no key and does not
  // look at the signature; run it before the signature check.
  std::expected<void, DomainError> validate_for_execution(std::int64_t now_ms) const;

  bool operator==(const ActionEnvelope&) const = default;
};
// Reads an ActionEnvelopeWire, then verify_integrity: a failure fails the read with the
// error's message.
bool read_json(json::Reader& reader, ActionEnvelope& value);

// The record whose canonical JSON the service signs; signing_bytes builds the same bytes
// without copying the action.
struct ActionSigningPayload {
  std::uint16_t protocol = 2;  // the Station link protocol
  ContentHash action_hash;
  BoundedAction action;
};
void write_json(json::Writer& writer, const ActionSigningPayload& value);

}  // namespace tarno::core
