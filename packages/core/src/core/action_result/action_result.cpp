/*
 * Binds the result body, its hash and the station's signature into one signed record. A single
 * spec names the three members, the signing separator and the body rule, and the shared
 * signed-record functions use it for signing bytes, construction and integrity checks. Because
 * they all read the same spec, signer and checker agree on the layout.
 */
#include "core/action_result/action_result.hpp"

#include "core/crypto/signed_record.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

// The keys and separator shape the signed bytes, so changing one breaks agreement with signatures
// made earlier.
constexpr SignedRecordSpec<ActionResult, ActionResultBody> kSignedActionResult{
    .name = "ActionResultWire",
    .hash_label = "action result",
    .separator = SigningSeparator::protocol(),
    .body = {"result", &ActionResult::result},
    .hash = {"result_hash", &ActionResult::result_hash},
    .signature = {"station_signature", &ActionResult::station_signature},
    .validate = [](const ActionResultBody& body) { return body.validate(); }};

constexpr auto kPayload = json::record<ResultSigningPayload>(
    "ResultSigningPayload", json::field("protocol", &ResultSigningPayload::protocol),
    json::field("result_hash", &ResultSigningPayload::result_hash),
    json::field("result", &ResultSigningPayload::result));

}  // namespace

TARNO_SIGNED_RECORD(ActionResult, kSignedActionResult)

void write_json(json::Writer& writer, const ResultSigningPayload& value) {
  json::write_record(writer, value, kPayload);
}

std::expected<std::string, DomainError> ActionResult::signing_bytes_for(
    const ActionResultBody& body) {
  return core::signing_bytes_for(kSignedActionResult, body);
}

// The body is moved into the record, and a failing body rule comes back as the error instead of a
// record.
std::expected<ActionResult, DomainError> ActionResult::make(ActionResultBody body,
                                                            DetachedSignature station_signature) {
  return make_signed_record(kSignedActionResult, std::move(body), std::move(station_signature));
}

std::expected<void, DomainError> ActionResult::verify_integrity() const {
  return core::verify_integrity(kSignedActionResult, *this);
}

}  // namespace tarno::core
