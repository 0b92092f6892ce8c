#pragma once

// The signed-record convention shared by every signed record: a body, the content hash of the
// body, and a detached signature over the canonical JSON of a three-member signing payload
// {body, hash, separator}, where the separator is {"protocol": 2} or {"domain": tag}.
//
// A record declares its layout once, in its .cpp:
//
//   constexpr SignedRecordSpec<ActionResult, ActionResultBody> kActionResult{
//       .name = "ActionResultWire",               // reader errors: "struct ActionResultWire"
//       .hash_label = "action result",            // HashMismatch("action result")
//       .separator = SigningSeparator::protocol(),
//       .body = {"result", &ActionResult::result},
//       .hash = {"result_hash", &ActionResult::result_hash},
//       .signature = {"station_signature", &ActionResult::station_signature},
//       .validate = [](const ActionResultBody& b) { return b.validate(); }};
//   TARNO_SIGNED_RECORD(ActionResult, kActionResult)   // reader (checks body and hash) and writer
//
// and its operations are one-liners over these functions: signing_bytes_for, make_signed_record,
// verify_integrity, signing_bytes, verify_record_signature (and sign_record for a key holder).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "core/crypto/ed25519.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "json/record.hpp"

namespace tarno::core {

// The payload member that keeps signatures of different kinds apart.
class SigningSeparator {
 public:
  static constexpr std::uint16_t kStationProtocol = 2;

  // {"protocol": version}: the Station link's own records (action, result, challenge response).
  static constexpr SigningSeparator protocol(std::uint16_t version = kStationProtocol) {
    return SigningSeparator({}, version);
  }
  // {"domain": tag}: every other signed record, each with its own fixed tag.
  static constexpr SigningSeparator domain(std::string_view tag) {
    return SigningSeparator(tag, 0);
  }

  bool is_domain() const { return !domain_.empty(); }
  std::string_view domain_tag() const { return domain_; }
  std::uint16_t protocol_version() const { return protocol_; }

 private:
  constexpr SigningSeparator(std::string_view domain, std::uint16_t protocol)
      : domain_(domain), protocol_(protocol) {}
  std::string_view domain_;
  std::uint16_t protocol_ = 0;
};

// The canonical JSON of {separator, body_key: body, hash_key: hash}, built around the body's
// canonical bytes so that the body is encoded once for both its hash and the payload.
std::expected<std::string, DomainError> signing_payload_bytes(const SigningSeparator& separator,
                                                              std::string_view body_key,
                                                              std::string_view body_canonical,
                                                              std::string_view hash_key,
                                                              const ContentHash& hash);

template <class Record, class M>
struct SignedMember {
  std::string_view key;
  M Record::*member;
};

template <class Record, class Body>
struct SignedRecordSpec {
  std::string_view name;        // the reading twin's name, for reader errors
  std::string_view hash_label;  // HashMismatch(hash_label) when the hash does not match
  SigningSeparator separator;
  SignedMember<Record, Body> body;
  SignedMember<Record, ContentHash> hash;
  SignedMember<Record, DetachedSignature> signature;
  // The body's own rule; none when null.
  std::expected<void, DomainError> (*validate)(const Body&) = nullptr;
  // What the hash covers when that is not the whole body (the action hashes its intent only).
  std::expected<ContentHash, DomainError> (*hash_of)(const Body&) = nullptr;
  // Names in the signing payload when they differ from the record's own.
  std::string_view payload_body_key = {};
  std::string_view payload_hash_key = {};
  // The reader's failure text for a wrong hash, when it is not HashMismatch(hash_label)'s.
  std::string_view read_hash_mismatch = {};

  std::string_view body_key_in_payload() const {
    return payload_body_key.empty() ? body.key : payload_body_key;
  }
  std::string_view hash_key_in_payload() const {
    return payload_hash_key.empty() ? hash.key : payload_hash_key;
  }
};

namespace detail {

// The checked body's hash and, when the payload needs them, its canonical bytes.
struct HashedBody {
  ContentHash hash;
  std::string canonical;  // empty unless asked for or a by-product of the hash
};

template <class Record, class Body>
std::expected<HashedBody, DomainError> hash_checked_body(const SignedRecordSpec<Record, Body>& spec,
                                                         const Body& body, bool want_canonical) {
  if (spec.validate)
    if (auto valid = spec.validate(body); !valid) return std::unexpected(std::move(valid.error()));
  if (!spec.hash_of) {
    auto canonical = canonical_json_bytes(body);
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    const auto hash = ContentHash::digest(*canonical);
    return HashedBody{hash, std::move(*canonical)};
  }
  auto hash = spec.hash_of(body);
  if (!hash) return std::unexpected(std::move(hash.error()));
  if (!want_canonical) return HashedBody{*hash, {}};
  auto canonical = canonical_json_bytes(body);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  return HashedBody{*hash, std::move(*canonical)};
}

template <class Record, class Body>
std::expected<std::string, DomainError> payload_of(const SignedRecordSpec<Record, Body>& spec,
                                                   const HashedBody& hashed) {
  return signing_payload_bytes(spec.separator, spec.body_key_in_payload(), hashed.canonical,
                               spec.hash_key_in_payload(), hashed.hash);
}

template <class Record, class Body>
Record assemble(const SignedRecordSpec<Record, Body>& spec, Body body, const ContentHash& hash,
                DetachedSignature signature) {
  Record out{};
  out.*(spec.body.member) = std::move(body);
  out.*(spec.hash.member) = hash;
  out.*(spec.signature.member) = std::move(signature);
  return out;
}

template <class Record, class Body>
constexpr auto wire_record(const SignedRecordSpec<Record, Body>& spec) {
  return json::record<Record>(spec.name, json::field(spec.body.key, spec.body.member),
                              json::field(spec.hash.key, spec.hash.member),
                              json::field(spec.signature.key, spec.signature.member));
}

}  // namespace detail

// The bytes to sign for `body`: its rule, its hash, then the canonical payload.
template <class Record, class Body>
std::expected<std::string, DomainError> signing_bytes_for(
    const SignedRecordSpec<Record, Body>& spec, const Body& body) {
  auto hashed = detail::hash_checked_body(spec, body, true);
  if (!hashed) return std::unexpected(std::move(hashed.error()));
  return detail::payload_of(spec, *hashed);
}

// Assembles a record from a body and the signature its holder made over signing_bytes_for.
// The body's rule and hash are applied again, so no record exists for an invalid body; the
// signature is not looked at.
template <class Record, class Body>
std::expected<Record, DomainError> make_signed_record(const SignedRecordSpec<Record, Body>& spec,
                                                      Body body, DetachedSignature signature) {
  auto hashed = detail::hash_checked_body(spec, body, false);
  if (!hashed) return std::unexpected(std::move(hashed.error()));
  return detail::assemble(spec, std::move(body), hashed->hash, std::move(signature));
}

// For the holder of the private key: signing_bytes_for, sign, make_signed_record in one.
template <class Record, class Body>
std::expected<Record, DomainError> sign_record(const SignedRecordSpec<Record, Body>& spec,
                                               Body body, const Ed25519Signer& signer,
                                               const KeyId& key_id) {
  auto hashed = detail::hash_checked_body(spec, body, true);
  if (!hashed) return std::unexpected(std::move(hashed.error()));
  auto payload = detail::payload_of(spec, *hashed);
  if (!payload) return std::unexpected(std::move(payload.error()));
  return detail::assemble(spec, std::move(body), hashed->hash,
                          signer.sign_detached(key_id, *payload));
}

// The body passes its rule and the stored hash is its hash, else HashMismatch(hash_label).
template <class Record, class Body>
std::expected<void, DomainError> verify_integrity(const SignedRecordSpec<Record, Body>& spec,
                                                  const Record& record) {
  auto hashed = detail::hash_checked_body(spec, record.*(spec.body.member), false);
  if (!hashed) return std::unexpected(std::move(hashed.error()));
  if (hashed->hash != record.*(spec.hash.member))
    return std::unexpected(DomainError::hash_mismatch(spec.hash_label));
  return {};
}

// The signed bytes rebuilt from the record's body and stored hash. Checks nothing.
template <class Record, class Body>
std::expected<std::string, DomainError> signing_bytes(const SignedRecordSpec<Record, Body>& spec,
                                                      const Record& record) {
  auto canonical = canonical_json_bytes(record.*(spec.body.member));
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  return signing_payload_bytes(spec.separator, spec.body_key_in_payload(), *canonical,
                               spec.hash_key_in_payload(), record.*(spec.hash.member));
}

// The record's signature over its signing bytes, by the key the checker trusts for it.
template <class Record, class Body>
std::expected<void, DomainError> verify_record_signature(const SignedRecordSpec<Record, Body>& spec,
                                                         const Record& record,
                                                         const SigningKeyMetadata& trusted) {
  auto bytes = signing_bytes(spec, record);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return verify_detached_signature(trusted, record.*(spec.signature.member), *bytes);
}

// Reads the three members as the reading twin does (each by its own reader, any order, or as
// an array in declaration order), then the checks of verify_integrity (a wrong hash fails with
// read_hash_mismatch when the record names one): a record that was read always holds a valid
// body and its hash. The signature is not checked.
template <class Record, class Body>
bool read_signed_record(json::Reader& reader, Record& out,
                        const SignedRecordSpec<Record, Body>& spec) {
  if (!json::read_record(reader, out, detail::wire_record(spec))) return false;
  auto hashed = detail::hash_checked_body(spec, out.*(spec.body.member), false);
  if (!hashed) return reader.fail(hashed.error().message());
  if (hashed->hash != out.*(spec.hash.member))
    return reader.fail(spec.read_hash_mismatch.empty()
                           ? DomainError::hash_mismatch(spec.hash_label).message()
                           : std::string(spec.read_hash_mismatch));
  return true;
}

template <class Record, class Body>
void write_signed_record(json::Writer& writer, const Record& record,
                         const SignedRecordSpec<Record, Body>& spec) {
  json::write_record(writer, record, detail::wire_record(spec));
}

template <class Record, class Body>
void write_signed_record_members(json::Writer& writer, const Record& record,
                                 const SignedRecordSpec<Record, Body>& spec) {
  json::write_record_members(writer, record, detail::wire_record(spec));
}

}  // namespace tarno::core

// Defines the functions TARNO_JSON_DECLARE declared, from a signed-record spec.
#define TARNO_SIGNED_RECORD(Type, spec)                                       \
  bool read_json(::tarno::json::Reader& reader, Type& value) {                \
    return ::tarno::core::read_signed_record(reader, value, spec);            \
  }                                                                           \
  void write_json(::tarno::json::Writer& writer, const Type& value) {         \
    ::tarno::core::write_signed_record(writer, value, spec);                  \
  }                                                                           \
  void write_json_members(::tarno::json::Writer& writer, const Type& value) { \
    ::tarno::core::write_signed_record_members(writer, value, spec);          \
  }
