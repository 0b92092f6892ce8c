/*
 * Reads the service's acceptance through two static tables and checks its values in a separate
 * step. Reading does not call validate, so a parsed acceptance may still hold another protocol, a
 * nil id or zero revisions until the caller validates it. The credential names come from one table
 * for both reading and to_string.
 */
#include "core/station_link/hello_accepted.hpp"

#include "core/crypto/verify_signature.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

constexpr std::uint16_t kAcceptedProtocol = 2;

constexpr auto kCredentialResult = json::enum_spec<CredentialResult>(
    "CredentialResult", json::EnumName<CredentialResult>{CredentialResult::Accepted, "accepted"},
    json::EnumName<CredentialResult>{CredentialResult::Paired, "paired"},
    json::EnumName<CredentialResult>{CredentialResult::Rotated, "rotated"});

constexpr auto kHelloAccepted = json::record<HelloAccepted>(
    "HelloAccepted", json::field("negotiated_protocol", &HelloAccepted::negotiated_protocol),
    json::field("station_id", &HelloAccepted::station_id),
    json::field("credential_result", &HelloAccepted::credential_result),
    json::field("cloud_signing_key", &HelloAccepted::cloud_signing_key),
    json::field("policy_revision", &HelloAccepted::policy_revision),
    json::field("chamber_revision", &HelloAccepted::chamber_revision),
    json::field("heartbeat_interval_ms", &HelloAccepted::heartbeat_interval_ms),
    json::field("minimum_app_version", &HelloAccepted::minimum_app_version));

// Zero is reported as a nil id, so the label is what tells a missing revision or interval apart.
std::expected<void, DomainError> require_non_zero(std::string_view label, std::uint64_t value) {
  if (value == 0) return std::unexpected(DomainError::nil_id(label));
  return {};
}

}  // namespace

std::string_view to_string(CredentialResult result) {
  return kCredentialResult.name_of(result);
}

bool read_json(json::Reader& reader, CredentialResult& value) {
  return json::read_enum(reader, value, kCredentialResult);
}

bool read_json(json::Reader& reader, HelloAccepted& value) {
  return json::read_record(reader, value, kHelloAccepted);
}

std::expected<void, DomainError> HelloAccepted::validate() const {
  // Tested ahead of the list: protocol 1 with a nil station_id reports the protocol, expected 2
  // and found 1.
  if (negotiated_protocol != kAcceptedProtocol)
    return std::unexpected(DomainError::unsupported_schema("negotiated Station protocol",
                                                           kAcceptedProtocol, negotiated_protocol));
  // All six checks run, left to right, while the list is built; the loop then returns the first
  // failure. No check may therefore rely on an earlier one having passed.
  for (auto check : {require_not_nil("station_id", station_id),
                     require_non_zero("policy_revision", policy_revision),
                     require_non_zero("chamber_revision", chamber_revision),
                     require_non_zero("heartbeat_interval_ms", heartbeat_interval_ms),
                     validate_text("minimum_app_version", minimum_app_version, 64),
                     require_trustable_key(cloud_signing_key)})
    if (!check) return check;
  return {};
}

}  // namespace tarno::core
