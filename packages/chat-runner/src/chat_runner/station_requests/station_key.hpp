#pragma once

// The Station's own device key as a verifier sees it: what the Station checks its own signed
// records with before it sends them.

#include "chat_runner/credentials/device_identity.hpp"
#include "core/domain/detached_signature.hpp"

namespace tarno::chat_runner::station_requests {

inline core::SigningKeyMetadata station_signing_key(const StationDeviceIdentity& identity) {
  return core::SigningKeyMetadata{identity.key_id(), core::SignatureAlgorithm::Ed25519,
                                  identity.public_key()};
}

}  // namespace tarno::chat_runner::station_requests
