#pragma once

// The service's challenge and the Station's signed answer, which binds the device key to this
// challenge and to the exact hello sent on the connection.

#include <cstdint>
#include <expected>
#include <string>

#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/ed25519_values.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct StationHello;

// Received only.
struct ServerChallenge {
  Uuid challenge_id;
  ChallengeNonce server_nonce;
  std::int64_t issued_at_ms = 0;
  std::int64_t expires_at_ms = 0;  // inclusive
  bool operator==(const ServerChallenge&) const = default;
};
bool read_json(json::Reader& reader, ServerChallenge& value);

// Sent by the Station; read by the service's side.
struct ChallengeResponse {
  Uuid challenge_id;
  ChallengeNonce server_nonce;
  ContentHash hello_hash;
  DetachedSignature device_signature;

  // Canonical JSON of {challenge_id, hello_hash, protocol: 2, server_nonce}; no domain tag, and
  // the signature itself is not covered.
  std::expected<std::string, DomainError> signing_bytes() const;

  // In this order: the challenge's id, its time range, its expiry (inclusive) at `now_ms`, the
  // response's id and nonce against it, the hello's canonical_hash (its error unchanged), and
  // that hash against hello_hash. The signature is not looked at.
  std::expected<void, DomainError> validate_for(const ServerChallenge& challenge,
                                                const StationHello& hello,
                                                std::int64_t now_ms) const;

  bool operator==(const ChallengeResponse&) const = default;
};
void write_json(json::Writer& writer, const ChallengeResponse& value);
bool read_json(json::Reader& reader, ChallengeResponse& value);

}  // namespace tarno::core
