/*
 * Derives a device key's id from its public key alone, so equal keys get equal ids; each digest
 * byte gives two digits.
 */
#include "core/crypto/device_key_id.hpp"

#include <string>

#include "core/domain/content_hash.hpp"

namespace tarno::core {

std::expected<KeyId, DomainError> station_device_key_id(const Ed25519PublicKey& public_key) {
  constexpr std::size_t kDigestBytes = 12;
  const auto digest = ContentHash::digest(public_key.bytes()).to_hex();
  return KeyId::from_text("station-device-" + digest.substr(0, 2 * kDigestBytes));
}

}  // namespace tarno::core
