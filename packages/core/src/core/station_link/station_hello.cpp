/*
 * Writes, reads, validates and hashes the hello that opens a connection. The record tables drive
 * both directions of the JSON, and the identity claim goes through a tagged form whose "kind"
 * picks the variant. Reading fills in the shape and applies no rule from validate, so a caller
 * that reads a hello has to run validate itself. canonical_hash does run it, then hashes the
 * canonical text and wipes that text, which may hold a pairing credential.
 */
#include "core/station_link/station_hello.hpp"

#include <sodium.h>

#include "core/domain/canonical_json.hpp"
#include "json/canonical_writer.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

// The version that an offered range must contain; both ends of the range are inclusive.
constexpr std::uint16_t kHelloProtocol = 2;
constexpr std::size_t kMaxDescriptionBytes = 64;

constexpr auto kProtocolRange =
    json::record<ProtocolRange>("ProtocolRange", json::field("min", &ProtocolRange::min),
                                json::field("max", &ProtocolRange::max));

constexpr auto kRegisteredClaim = json::record<StationIdentityClaim::Registered>(
    "variant StationIdentityClaim::Registered",
    json::field("station_id", &StationIdentityClaim::Registered::station_id));
constexpr auto kPairing = json::record<StationIdentityClaim::Pairing>(
    "variant StationIdentityClaim::Pairing",
    json::field("pairing_credential", &StationIdentityClaim::Pairing::pairing_credential));

// The kind names stand in the order of the variant's alternatives, Registered then Pairing.
// Reordering one list without the other would put the wrong name on a claim.
const json::TaggedSpec<decltype(StationIdentityClaim::value)> kIdentityClaim{
    "StationIdentityClaim", {"registered", "pairing"}, "kind"};

constexpr auto kStationHello = json::record<StationHello>(
    "StationHello", json::field("supported_protocols", &StationHello::supported_protocols),
    json::field("identity", &StationHello::identity),
    json::field("app_version", &StationHello::app_version),
    json::field("platform", &StationHello::platform),
    json::field("architecture", &StationHello::architecture),
    json::field("device_key_id", &StationHello::device_key_id),
    json::field("device_public_key", &StationHello::device_public_key),
    json::field("capability_digest", &StationHello::capability_digest),
    json::field("config_revision", &StationHello::config_revision));

// Asks first whether the range is well formed, then whether it holds 2. So 1 to 3 passes, 3 to 1
// and 0 to 2 fail as malformed, and 3 to 4 is well formed but unsupported.
std::expected<void, DomainError> check_protocols(const ProtocolRange& range) {
  if (range.min < 1 || range.min > range.max)
    return std::unexpected(DomainError::invalid_time_range("protocol range"));
  if (range.min > kHelloProtocol || kHelloProtocol > range.max)
    return std::unexpected(
        DomainError::unsupported_schema("Station protocol", kHelloProtocol, range.max));
  return {};
}

// The credential is checked again although make has the same rule, because a default-constructed
// SensitiveString is empty and can reach this point without passing through make.
std::expected<void, DomainError> check_identity(const StationIdentityClaim& identity) {
  if (const auto* registered = std::get_if<StationIdentityClaim::Registered>(&identity.value))
    return require_not_nil("station_id", registered->station_id);
  const auto& pairing = std::get<StationIdentityClaim::Pairing>(identity.value);
  return validate_text("pairing_credential", pairing.pairing_credential.reveal(),
                       SensitiveString::kMaxBytes);
}

}  // namespace

void write_json(json::Writer& writer, const ProtocolRange& value) {
  json::write_record(writer, value, kProtocolRange);
}

// Members alone, without the braces, so that the tagged writer can put "kind" into the same
// object.
void write_json_members(json::Writer& writer, const StationIdentityClaim::Registered& value) {
  json::write_record_members(writer, value, kRegisteredClaim);
}

void write_json_members(json::Writer& writer, const StationIdentityClaim::Pairing& value) {
  json::write_record_members(writer, value, kPairing);
}

void write_json(json::Writer& writer, const StationIdentityClaim& value) {
  json::write_internally_tagged(writer, value.value, kIdentityClaim);
}

void write_json(json::Writer& writer, const StationHello& value) {
  json::write_record(writer, value, kStationHello);
}

bool read_json(json::Reader& reader, ProtocolRange& value) {
  return json::read_record(reader, value, kProtocolRange);
}

bool read_json(json::Reader& reader, StationIdentityClaim::Registered& value) {
  return json::read_record(reader, value, kRegisteredClaim);
}

bool read_json(json::Reader& reader, StationIdentityClaim::Pairing& value) {
  return json::read_record(reader, value, kPairing);
}

bool read_json(json::Reader& reader, StationIdentityClaim& value) {
  return json::read_internally_tagged(reader, value.value, kIdentityClaim);
}

bool read_json(json::Reader& reader, StationHello& value) {
  return json::read_record(reader, value, kStationHello);
}

std::expected<void, DomainError> StationHello::validate() const {
  // The braced list is built before the loop starts, so all five checks run even when the first
  // fails. The order of the list decides which error is returned.
  for (auto check : {check_protocols(supported_protocols), check_identity(identity),
                     validate_text("app_version", app_version, kMaxDescriptionBytes),
                     validate_text("platform", platform, kMaxDescriptionBytes),
                     validate_text("architecture", architecture, kMaxDescriptionBytes)})
    if (!check) return check;
  // Zero is the member's default, so a hello whose revision was not set stops here.
  if (config_revision == 0) return std::unexpected(DomainError::nil_id("config_revision"));
  return {};
}

std::expected<ContentHash, DomainError> StationHello::canonical_hash() const {
  // Comes before serialization, so an invalid hello gets no hash and its credential is not copied
  // into a buffer.
  if (auto valid = validate(); !valid) return std::unexpected(std::move(valid.error()));
  // Through the writer that wipes what it gives back: the bytes may hold a pairing credential.
  auto bytes = json::to_secret_canonical_text(*this);
  if (!bytes) return std::unexpected(DomainError::serialization(bytes.error().message));
  const auto hash = ContentHash::digest(*bytes);
  // Has to follow the digest, which reads these bytes. sodium_memzero is used because a compiler
  // may drop a plain memset on a buffer that is about to be freed.
  sodium_memzero(bytes->data(), bytes->size());
  return hash;
}

}  // namespace tarno::core
