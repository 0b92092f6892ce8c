/*
 * Creates, checks and advances the signed state record of a Station's service. Signing and
 * verifying share one routine that checks the body and yields its canonical bytes; the tag is a
 * keyed hash over those bytes, so a body that breaks the rules fails both. A transition verifies
 * the current record, checks move, time and revision, then signs a changed copy. Checking an
 * authorization also starts with verify, then compares the stored hashes with those of the
 * configuration and receipt at hand. Parsing leaves the tag to verify.
 */
#include "station/managed_service/service_record.hpp"

#include <openssl/crypto.h>

#include <limits>

#include "core/domain/canonical_json.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"
#include "station/managed_service/managed_config.hpp"

namespace tarno::station::managed_service {
namespace {

using Kind = ManagedServiceErrorKind;
using State = ServiceRecordState;

std::unexpected<ManagedServiceError> record_failure(Kind kind) {
  return std::unexpected(ManagedServiceError(kind));
}

// These names are what record files hold, so renaming one makes records written earlier
// unreadable.
const json::EnumSpec kState = json::enum_spec<State>(
    "ServiceRecordState", json::EnumName<State>{State::Authorized, "authorized"},
    json::EnumName<State>{State::Installed, "installed"},
    json::EnumName<State>{State::Repairing, "repairing"},
    json::EnumName<State>{State::Removing, "removing"},
    json::EnumName<State>{State::Starting, "starting"},
    json::EnumName<State>{State::Running, "running"},
    json::EnumName<State>{State::Stopped, "stopped"},
    json::EnumName<State>{State::Failed, "failed"},
    json::EnumName<State>{State::Removed, "removed"});

constexpr auto kBody =
    json::record<ServiceRecordBody>(
        "ServiceRecordBody", json::field("schema_version", &ServiceRecordBody::schema_version),
        json::field("revision", &ServiceRecordBody::revision),
        json::field("station_id", &ServiceRecordBody::station_id),
        json::field("platform", &ServiceRecordBody::platform),
        json::field("owner_binding_hash", &ServiceRecordBody::owner_binding_hash),
        json::field("config_hash", &ServiceRecordBody::config_hash),
        json::field("origin_hash", &ServiceRecordBody::origin_hash),
        json::field("receipt_hash", &ServiceRecordBody::receipt_hash),
        json::field("executable_hash", &ServiceRecordBody::executable_hash),
        json::field("definition_hash", &ServiceRecordBody::definition_hash),
        json::field("state", &ServiceRecordBody::state),
        json::field("pid", &ServiceRecordBody::pid),
        json::field("updated_at_ms", &ServiceRecordBody::updated_at_ms),
        json::field("error_code", &ServiceRecordBody::error_code))
        .object_only();

constexpr auto kSigned =
    json::record<SignedServiceRecord>(
        "SignedServiceRecord", json::field("body", &SignedServiceRecord::body),
        json::field("authentication_tag", &SignedServiceRecord::authentication_tag))
        .object_only();

// Ties pid and error code to the state: running with pid 812 passes, but pid 0 or an added error
// code does not. A failed record needs a well-formed code and no pid, and the other states refuse
// both.
bool has_valid_shape(const ServiceRecordBody& body) {
  switch (body.state) {
    case State::Running:
      return body.pid && *body.pid != 0 && !body.error_code;
    case State::Failed:
      return !body.pid && body.error_code && is_safe_error_code(*body.error_code);
    default:
      return !body.pid && !body.error_code;
  }
}

// sign's steps before the tag: the body's canonical bytes, or the first failing check.
std::expected<std::string, ManagedServiceError> checked_canonical_body(
    const ServiceRecordBody& body) {
  // Tested first, as the rules below are those of version 1: a body of version 2 is reported as
  // unsupported, not as misshapen.
  if (body.schema_version != 1) return record_failure(Kind::UnsupportedRecordVersion);
  // A default body has revision 1 but time 0, so it cannot be signed until a time is set.
  if (body.revision == 0 || body.updated_at_ms < 1) return record_failure(Kind::InvalidRecordShape);
  if (!has_valid_shape(body)) return record_failure(Kind::InvalidRecordShape);
  // The tag is taken over these bytes and not over the file's text, so verify works them out again
  // from the parsed body.
  auto bytes = core::canonical_json_bytes(body);
  if (!bytes) return record_failure(Kind::RecordEncodingFailed);
  return std::move(*bytes);
}

}  // namespace

std::string_view json_name(ServiceRecordState state) {
  return kState.name_of(state);
}
bool read_json(json::Reader& reader, ServiceRecordState& value) {
  return json::read_enum(reader, value, kState);
}
void write_json(json::Writer& writer, ServiceRecordState value) {
  json::write_enum(writer, value, kState);
}

TARNO_JSON_RECORD(ServiceRecordBody, kBody)
TARNO_JSON_RECORD(SignedServiceRecord, kSigned)

std::expected<SignedServiceRecord, ManagedServiceError> SignedServiceRecord::sign(
    const ServiceRecordKey& key, ServiceRecordBody body) {
  auto bytes = checked_canonical_body(body);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto tag = keyed_hash(key, kRecordLabel, *bytes);
  if (!tag) return std::unexpected(std::move(tag.error()));
  return SignedServiceRecord{std::move(body), *tag};
}

std::expected<void, ManagedServiceError> SignedServiceRecord::verify(
    const ServiceRecordKey& key) const {
  auto bytes = checked_canonical_body(body);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto tag = keyed_hash(key, kRecordLabel, *bytes);
  if (!tag) return std::unexpected(std::move(tag.error()));
  // An ordinary comparison may stop at the first differing byte, and its duration would tell how
  // much of a guessed tag was right.
  if (CRYPTO_memcmp(tag->bytes().data(), authentication_tag.bytes().data(),
                    core::ContentHash::kSize) != 0)
    return record_failure(Kind::RecordAuthenticationFailed);
  return {};
}

// The pid and error code given here replace the old ones and are not carried over: going from
// running to stopped needs both empty, and going to running needs a pid. A mismatch is caught by
// the shape rule when sign runs at the end.
std::expected<SignedServiceRecord, ManagedServiceError> SignedServiceRecord::transition(
    const ServiceRecordKey& key, ServiceRecordState state, std::optional<std::uint32_t> pid,
    std::optional<std::string> error_code, std::int64_t updated_at_ms) const {
  // Without this check an edited record would leave here with a fresh, valid tag.
  if (auto verified = verify(key); !verified) return std::unexpected(std::move(verified.error()));
  if (!is_allowed_transition(body.state, state)) return record_failure(Kind::IllegalRecordTransition);
  // The time must be strictly later: with 5000 stored, 5000 is refused and 5001 passes. After a
  // clock is set back, transitions fail until it has passed the stored time.
  if (updated_at_ms <= body.updated_at_ms) return record_failure(Kind::NonMonotonicRecordTime);
  // Adding 1 to the largest value would wrap to 0, which sign would refuse as a bad shape; this
  // names the real reason.
  if (body.revision == std::numeric_limits<std::uint64_t>::max())
    return record_failure(Kind::RecordRevisionExhausted);
  // Starting from a copy keeps the station id, platform and hashes, so a transition cannot change
  // what was authorised.
  ServiceRecordBody next = body;
  next.revision = body.revision + 1;
  next.state = state;
  next.pid = pid;
  next.error_code = std::move(error_code);
  next.updated_at_ms = updated_at_ms;
  return sign(key, std::move(next));
}

std::expected<void, ManagedServiceError> SignedServiceRecord::verify_authorization(
    const ServiceRecordKey& key, const LocalConfig& config,
    const background_service::ServiceInstallReceipt& receipt) const {
  if (auto verified = verify(key); !verified) return std::unexpected(std::move(verified.error()));
  auto binding = validate_managed_config(config, body.station_id);
  if (!binding) return std::unexpected(std::move(binding.error()));
  if (body.station_id != receipt.station_id || body.platform != receipt.platform)
    return record_failure(Kind::OwnerBindingMismatch);
  // The owner text is hashed with the record key, so the stored value can be matched only with the
  // key it was made with.
  auto owner = keyed_hash(key, kOwnerLabel, binding->owner_text);
  if (!owner) return std::unexpected(std::move(owner.error()));
  if (*owner != body.owner_binding_hash) return record_failure(Kind::OwnerBindingMismatch);
  if (body.config_hash != binding->config_hash || body.origin_hash != binding->origin_hash)
    return record_failure(Kind::ReceiptCommitmentMismatch);
  auto receipt_commitment = receipt_hash(receipt);
  if (!receipt_commitment) return std::unexpected(std::move(receipt_commitment.error()));
  if (*receipt_commitment != body.receipt_hash) return record_failure(Kind::ReceiptCommitmentMismatch);
  // A matching receipt hash says nothing about the record's own executable and definition hashes,
  // which are separate fields, so both are compared with the receipt's as well.
  if (body.executable_hash != receipt.executable_hash) return record_failure(Kind::ReceiptCommitmentMismatch);
  if (body.definition_hash != receipt.definition_hash) return record_failure(Kind::ReceiptCommitmentMismatch);
  return {};
}

std::expected<std::string, ManagedServiceError> record_text(const SignedServiceRecord& record) {
  auto text = json::to_text(record);
  if (!text) return std::unexpected(ManagedServiceError::from_json(text.error().message));
  return std::move(*text);
}

std::expected<SignedServiceRecord, ManagedServiceError> parse_record(std::string_view text) {
  auto record = json::from_text<SignedServiceRecord>(text);
  if (!record) return std::unexpected(ManagedServiceError::from_json(record.error().message));
  return std::move(*record);
}

// A full life runs authorized, installed, starting, running, stopped, removing, removed. Removed
// can be reached from removing alone, so a removal is on record before it is finished.
bool is_allowed_transition(ServiceRecordState from, ServiceRecordState to) {
  switch (from) {
    case State::Authorized:
      return to == State::Installed || to == State::Failed;
    case State::Installed:
      return to == State::Repairing || to == State::Removing || to == State::Starting ||
             to == State::Failed;
    case State::Repairing:
      return to == State::Installed || to == State::Failed;
    case State::Removing:
      return to == State::Removed || to == State::Failed;
    // A starting or running record may be removed: a service whose process keeps being
    // restarted, or died holding the record, must still be removable by its owner.
    case State::Starting:
      return to == State::Running || to == State::Removing || to == State::Failed;
    case State::Running:
      return to == State::Stopped || to == State::Removing || to == State::Failed;
    case State::Stopped:
      return to == State::Repairing || to == State::Removing || to == State::Starting ||
             to == State::Failed;
    // A failed service goes back through repairing, removing or starting, not straight to
    // installed or running, so a retry passes through the working state again.
    case State::Failed:
      return to == State::Repairing || to == State::Removing || to == State::Starting;
    case State::Removed:
      return false;
  }
  return false;
}

// "bind_failed" passes; "Bind", "9lives" and "a-b" do not. Comparing byte ranges keeps the locale
// out of it and refuses non-ASCII bytes.
bool is_safe_error_code(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  if (text.front() < 'a' || text.front() > 'z') return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::expected<core::ContentHash, ManagedServiceError> receipt_hash(
    const background_service::ServiceInstallReceipt& receipt) {
  // No key goes into this hash, unlike the owner's: whoever has the receipt can work it out, and
  // inside a record it is the tag that protects it.
  auto hash = core::ContentHash::of_canonical(receipt);
  if (!hash) return record_failure(Kind::RecordEncodingFailed);
  return *hash;
}

}  // namespace tarno::station::managed_service
