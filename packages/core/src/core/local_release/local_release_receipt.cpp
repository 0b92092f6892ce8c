/*
 * Checks a receipt body and describes how the receipt is written and signed. The body's validate
 * first settles the plain fields and the descriptor, then whether the decision agrees with the
 * presence of output, hash and salt. Only an approved body holding all three goes on to
 * check_released_output, which recomputes the hash and the commitment from the output. Signing and
 * building share one spec, kSignedLocalReleaseReceipt, so both use the same body check and signing
 * domain.
 */
#include "core/local_release/local_release_receipt.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/domain/canonical_json.hpp"
#include "core/domain/domain_failure.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

// These strings are the wire form of the decision; a new enumerator needs its own entry here.
constexpr auto kDecisionKind = json::enum_spec<LocalReleaseDecisionKind>(
    "LocalReleaseDecisionKind",
    json::EnumName<LocalReleaseDecisionKind>{LocalReleaseDecisionKind::Approved, "approved"},
    json::EnumName<LocalReleaseDecisionKind>{LocalReleaseDecisionKind::Denied, "denied"},
    json::EnumName<LocalReleaseDecisionKind>{LocalReleaseDecisionKind::Expired, "expired"},
    json::EnumName<LocalReleaseDecisionKind>{LocalReleaseDecisionKind::Failed, "failed"},
    json::EnumName<LocalReleaseDecisionKind>{LocalReleaseDecisionKind::EffectUnknown,
                                             "effect_unknown"});

constexpr auto kLocalReleaseReceiptBody = json::record<LocalReleaseReceiptBody>(
    "LocalReleaseReceiptBody",
    json::field("schema_version", &LocalReleaseReceiptBody::schema_version),
    json::field("review_id", &LocalReleaseReceiptBody::review_id),
    json::field("review_hash", &LocalReleaseReceiptBody::review_hash),
    json::field("descriptor", &LocalReleaseReceiptBody::descriptor),
    json::field("decision", &LocalReleaseReceiptBody::decision),
    json::field("reason_code", &LocalReleaseReceiptBody::reason_code),
    json::field("released_output", &LocalReleaseReceiptBody::released_output, json::omit_if_none),
    json::field("released_output_hash", &LocalReleaseReceiptBody::released_output_hash,
                json::omit_if_none),
    json::field("commitment_salt", &LocalReleaseReceiptBody::commitment_salt, json::omit_if_none),
    json::field("decided_at_ms", &LocalReleaseReceiptBody::decided_at_ms));

// Ties together the receipt's three members, their JSON keys, the signing domain and the body
// check. The domain sets these signatures apart from those of other record types, so changing it
// would make existing signatures fail to verify.
constexpr SignedRecordSpec<SignedLocalReleaseReceipt, LocalReleaseReceiptBody>
    kSignedLocalReleaseReceipt{
        .name = "SignedLocalReleaseReceiptWire",
        .hash_label = "local release receipt",
        .separator = SigningSeparator::domain(SignedLocalReleaseReceipt::kSigningDomain),
        .body = {"receipt", &SignedLocalReleaseReceipt::receipt},
        .hash = {"receipt_hash", &SignedLocalReleaseReceipt::receipt_hash},
        .signature = {"station_signature", &SignedLocalReleaseReceipt::station_signature},
        .validate = [](const LocalReleaseReceiptBody& body) { return body.validate(); }};

using Commitment = LocalReleaseReceiptCommitment;
constexpr auto kCommitment = json::record<Commitment>(
    "LocalReleaseReceiptCommitment", json::field("review_id", &Commitment::review_id),
    json::field("receipt_hash", &Commitment::receipt_hash),
    json::field("released_output_hash", &Commitment::released_output_hash));

constexpr std::size_t kMaxReceiptReasonBytes = 128;

// Narrower than the bytes a review's model policy may use: no capitals and no punctuation but the
// underscore.
bool is_receipt_reason_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Steps after the decision agrees with the output: the canonical form, its size, its hash and
// the commitment.
std::expected<void, DomainError> check_released_output(const LocalReleaseReceiptBody& body) {
  // The caller must have made sure that output, hash and salt are all present, as they are
  // dereferenced here without a test. Size, hash and commitment all use these same canonical
  // bytes, so the layout of the JSON that was received plays no part.
  auto canonical = canonical_json_bytes(*body.released_output);
  if (!canonical) return fail(std::move(canonical.error()));
  if (canonical->size() > LocalReleaseDescriptor::kMaxOutputBytes)
    return fail(DomainError::field_too_long("local_release_output",
                                            LocalReleaseDescriptor::kMaxOutputBytes));
  if (ContentHash::digest(*canonical) != *body.released_output_hash)
    return fail(DomainError::hash_mismatch("released local output"));
  // The hash above does not cover the salt, while the commitment covers salt and output together.
  // A receipt with the right output and a wrong salt therefore passes the hash test and fails
  // here.
  const auto commitment =
      ContentHash::digest(local_release_commitment_preimage(*body.commitment_salt, *canonical));
  if (commitment != body.descriptor.output_commitment)
    return fail(DomainError::hash_mismatch("local release commitment"));
  return {};
}

}  // namespace

TARNO_JSON_ENUM(LocalReleaseDecisionKind, kDecisionKind)

TARNO_JSON_RECORD(LocalReleaseReceiptBody, kLocalReleaseReceiptBody)
TARNO_SIGNED_RECORD(SignedLocalReleaseReceipt, kSignedLocalReleaseReceipt)
TARNO_JSON_RECORD(LocalReleaseReceiptCommitment, kCommitment)

std::expected<void, DomainError> LocalReleaseReceiptBody::validate() const {
  if (schema_version != kSchemaVersion)
    return fail(
        DomainError::unsupported_schema("local release receipt", kSchemaVersion, schema_version));
  if (auto ok = require_not_nil("local release receipt review", review_id); !ok) return ok;
  // Must come before the uses of the descriptor's creation time and commitment further down.
  if (auto ok = descriptor.validate(); !ok) return ok;
  constexpr std::string_view kReason = "local release reason";
  if (auto text = validate_text(kReason, reason_code, kMaxReceiptReasonBytes); !text) return text;
  // An empty reason would pass this loop untouched; validate_text has already refused it.
  for (const char c : reason_code)
    if (!is_receipt_reason_byte(c)) return fail(DomainError::invalid_encoding(kReason));
  // An early decision reports the reason's error, as peers expect.
  if (decided_at_ms < descriptor.created_at_ms) return fail(DomainError::invalid_encoding(kReason));

  const bool approved = decision == LocalReleaseDecisionKind::Approved;
  const auto approved_mismatch = [] {
    return fail(
        DomainError::parent_mismatch("approved local release", "released output and exact hash"));
  };
  const auto non_approved_mismatch = [] {
    return fail(DomainError::parent_mismatch("non-approved local release", "no released output"));
  };
  // Without an output, an approved body fails, and any other decision passes if hash and salt are
  // absent too. A denied body that carries just a salt gets the non-approved error.
  if (!released_output) {
    if (approved) return approved_mismatch();
    if (released_output_hash || commitment_salt) return non_approved_mismatch();
    return {};
  }
  // From here an output is present, which no decision but approval may carry.
  if (!approved) return non_approved_mismatch();
  // Guards the dereferences in check_released_output, so it has to stay ahead of that call.
  if (!released_output_hash || !commitment_salt) return approved_mismatch();
  return check_released_output(*this);
}

std::expected<std::string, DomainError> SignedLocalReleaseReceipt::signing_bytes_for(
    const LocalReleaseReceiptBody& body) {
  // The core:: qualifier is needed: inside the member, the plain name would find the static member
  // itself, which takes one argument and hides the free function.
  return core::signing_bytes_for(kSignedLocalReleaseReceipt, body);
}

std::expected<SignedLocalReleaseReceipt, DomainError> SignedLocalReleaseReceipt::make(
    LocalReleaseReceiptBody body, DetachedSignature station_signature) {
  return make_signed_record(kSignedLocalReleaseReceipt, std::move(body),
                            std::move(station_signature));
}

}  // namespace tarno::core
