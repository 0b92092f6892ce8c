#pragma once

// A signature as sent, apart from the bytes it signs, and a public key that a party trusts.

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "core/domain/ed25519_values.hpp"
#include "core/domain/key_id.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// The only algorithm; it is carried on the wire as "ed25519" and never compared.
enum class SignatureAlgorithm : std::uint8_t { Ed25519 };

std::string_view to_string(SignatureAlgorithm algorithm);
bool read_json(json::Reader& reader, SignatureAlgorithm& value);
void write_json(json::Writer& writer, SignatureAlgorithm value);

struct DetachedSignature {
  KeyId key_id;
  SignatureAlgorithm algorithm = SignatureAlgorithm::Ed25519;
  Ed25519Signature signature;
  bool operator==(const DetachedSignature&) const = default;
};
TARNO_JSON_DECLARE(DetachedSignature);
std::ostream& operator<<(std::ostream& out, const DetachedSignature& value);

// Received from the service and never sent, so it has a reader only.
struct SigningKeyMetadata {
  KeyId key_id;
  SignatureAlgorithm algorithm = SignatureAlgorithm::Ed25519;
  Ed25519PublicKey public_key;
  bool operator==(const SigningKeyMetadata&) const = default;
};
bool read_json(json::Reader& reader, SigningKeyMetadata& value);

}  // namespace tarno::core
