/*
 * Describes the JSON of detached signatures and signing keys as tables of members, and prints
 * signatures as text. Nothing here checks a signature or compares key ids; the code only moves
 * values between records and text.
 */
#include "core/domain/detached_signature.hpp"

#include <ostream>

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

// The table has one entry, so "ed25519" is the only name it can match.
constexpr auto kSignatureAlgorithm = json::enum_spec<SignatureAlgorithm>(
    "SignatureAlgorithm",
    json::EnumName<SignatureAlgorithm>{SignatureAlgorithm::Ed25519, "ed25519"});

constexpr auto kDetachedSignature = json::record<DetachedSignature>(
    "DetachedSignature", json::field("key_id", &DetachedSignature::key_id),
    json::field("algorithm", &DetachedSignature::algorithm),
    json::field("signature", &DetachedSignature::signature));

constexpr auto kSigningKeyMetadata = json::record<SigningKeyMetadata>(
    "SigningKeyMetadata", json::field("key_id", &SigningKeyMetadata::key_id),
    json::field("algorithm", &SigningKeyMetadata::algorithm),
    json::field("public_key", &SigningKeyMetadata::public_key));

}  // namespace

std::string_view to_string(SignatureAlgorithm algorithm) {
  return kSignatureAlgorithm.name_of(algorithm);
}

TARNO_JSON_ENUM(SignatureAlgorithm, kSignatureAlgorithm)

TARNO_JSON_RECORD(DetachedSignature, kDetachedSignature)

std::ostream& operator<<(std::ostream& out, const DetachedSignature& value) {
  // The algorithm goes through to_string because the enum has no stream operator, unlike the key
  // id and the signature beside it.
  return out << "DetachedSignature { key_id: " << value.key_id
             << ", algorithm: " << to_string(value.algorithm) << ", signature: " << value.signature
             << " }";
}

// Calls the record reader with the table directly, as this type is declared with read_json alone.
bool read_json(json::Reader& reader, SigningKeyMetadata& value) {
  return json::read_record(reader, value, kSigningKeyMetadata);
}

}  // namespace tarno::core
