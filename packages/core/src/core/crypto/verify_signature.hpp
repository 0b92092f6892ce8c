#pragma once

// The one rule by which every detached signature is checked against a trusted key.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"

namespace tarno::core {

// The check a key passes before it is trusted at all (the service's key from the handshake,
// pinned keys): a small-order key would verify signatures nobody made, so it is refused with
// InvalidEncoding("Ed25519 public key"). Verification itself keeps the ordinary rule.
std::expected<void, DomainError> require_trustable_key(const SigningKeyMetadata& key);

// In this order, stopping at the first failure:
//   1. the key ids are equal byte for byte, else SignatureKeyMismatch (no cryptography yet);
//   2. the trusted key decodes as a curve point, else InvalidEncoding("Ed25519 public key");
//   3. the ordinary Ed25519 verification of `message`, else InvalidSignature.
// The algorithm members are not compared: both can only be Ed25519.
std::expected<void, DomainError> verify_detached_signature(const SigningKeyMetadata& trusted,
                                                           const DetachedSignature& signature,
                                                           std::span<const std::uint8_t> message);
std::expected<void, DomainError> verify_detached_signature(const SigningKeyMetadata& trusted,
                                                           const DetachedSignature& signature,
                                                           std::string_view message);

}  // namespace tarno::core
