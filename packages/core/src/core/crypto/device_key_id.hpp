#pragma once

// The identifier of a Station's device key, derived from its public key so that the Station
// and the service name the key alike without agreeing on anything else.

#include <expected>

#include "core/domain/domain_error.hpp"
#include "core/domain/ed25519_values.hpp"
#include "core/domain/key_id.hpp"

namespace tarno::core {

// "station-device-" and the first 12 bytes of SHA-256 of the raw key as 24 lowercase hex
// digits (39 characters). The key id check cannot fail on that text; its error is passed on.
std::expected<KeyId, DomainError> station_device_key_id(const Ed25519PublicKey& public_key);

}  // namespace tarno::core
