#include "core/crypto/verify_signature.hpp"

#include "core/crypto/ed25519.hpp"

namespace tarno::core {

std::expected<void, DomainError> require_trustable_key(const SigningKeyMetadata& key) {
  if (ed25519_has_small_order(key.public_key))
    return std::unexpected(DomainError::invalid_encoding(Ed25519PublicKeyTraits::kLabel));
  return {};
}

std::expected<void, DomainError> verify_detached_signature(const SigningKeyMetadata& trusted,
                                                           const DetachedSignature& signature,
                                                           std::span<const std::uint8_t> message) {
  if (signature.key_id.text() != trusted.key_id.text())
    return std::unexpected(DomainError::signature_key_mismatch());
  // Verification fails for a key that is not a point just as for a bad signature, so the point
  // check tells the two apart; it runs only on failure, which reports the same first error as
  // running it first would, without its cost on every good signature.
  if (ed25519_verify(trusted.public_key, signature.signature, message)) return {};
  if (!ed25519_point_decodes(trusted.public_key))
    return std::unexpected(DomainError::invalid_encoding(Ed25519PublicKeyTraits::kLabel));
  return std::unexpected(DomainError::invalid_signature());
}

std::expected<void, DomainError> verify_detached_signature(const SigningKeyMetadata& trusted,
                                                           const DetachedSignature& signature,
                                                           std::string_view message) {
  return verify_detached_signature(
      trusted, signature,
      std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

}  // namespace tarno::core
