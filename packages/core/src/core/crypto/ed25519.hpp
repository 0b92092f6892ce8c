#pragma once

// Ed25519 itself: signing with a private key held in memory, the check that a public key
// decodes as a curve point, and the ordinary (RFC 8032, not strict) verification.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/domain/detached_signature.hpp"
#include "core/domain/ed25519_values.hpp"
#include "core/domain/key_id.hpp"

namespace tarno::core {

// A private signing key. The secret is zeroed when released; copies are independent buffers
// that each wipe themselves. There is deliberately no way to print or export it.
class Ed25519Signer {
 public:
  static constexpr std::size_t kSeedSize = 32;
  using Seed = std::span<const std::uint8_t, kSeedSize>;

  // The RFC 8032 key whose private half is `seed`.
  static Ed25519Signer from_seed(Seed seed);
  // A fresh key from the OS random source; aborts if there is none.
  static Ed25519Signer generate();

  Ed25519Signer(const Ed25519Signer& other) = default;
  Ed25519Signer& operator=(const Ed25519Signer& other) = default;
  ~Ed25519Signer();

  const Ed25519PublicKey& public_key() const { return public_key_; }

  // Deterministic RFC 8032 signatures.
  Ed25519Signature sign(std::span<const std::uint8_t> message) const;
  Ed25519Signature sign(std::string_view message) const;
  DetachedSignature sign_detached(const KeyId& key_id, std::string_view message) const;

 private:
  Ed25519Signer() = default;
  std::array<std::uint8_t, 64> secret_{};  // seed, then public key
  Ed25519PublicKey public_key_;
};

// Whether the key decodes as a compressed Edwards point: y from the low 255 bits taken modulo
// p (an unreduced y is accepted), and x^2 = (y^2 - 1) / (d y^2 + 1) has a root. Nothing else
// is asked of the point: small order, x = 0 with the sign bit set, points outside the prime
// subgroup all decode.
bool ed25519_point_decodes(const Ed25519PublicKey& key);

// Whether the key decodes to one of the eight points of small order (any encoding of them,
// unreduced y and either sign bit included). Such a key verifies forged signatures under the
// ordinary rule, so a key is checked with this before it is trusted.
bool ed25519_has_small_order(const Ed25519PublicKey& key);

// The ordinary verification: S below the group order and the encoding of [S]B - [k]A equal
// to R. Small-order keys and R values are not refused for that alone. False for a key that
// does not decode as well as for a bad signature.
bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                    std::span<const std::uint8_t> message);
bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                    std::string_view message);

}  // namespace tarno::core
