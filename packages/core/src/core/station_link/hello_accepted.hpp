#pragma once

// The service's acceptance of a Station link session. Received only; it carries no signature of
// its own and is checked by `validate` alone.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// How the service treated the Station's credential: "accepted", "paired", "rotated".
enum class CredentialResult : std::uint8_t { Accepted, Paired, Rotated };

std::string_view to_string(CredentialResult result);
bool read_json(json::Reader& reader, CredentialResult& value);

struct HelloAccepted {
  std::uint16_t negotiated_protocol = 0;
  StationId station_id;
  CredentialResult credential_result = CredentialResult::Accepted;
  SigningKeyMetadata cloud_signing_key;  // the key of the service's signed down messages
  std::uint64_t policy_revision = 0;
  std::uint64_t chamber_revision = 0;
  std::uint64_t heartbeat_interval_ms = 0;
  std::string minimum_app_version;

  // In this order: protocol 2, station_id, the three non-zero numbers, minimum_app_version not
  // blank and at most 64 bytes, and last the service key, which becomes the key every signed
  // down message is checked with: one of small order is refused (require_trustable_key). The
  // credential result is not looked at.
  std::expected<void, DomainError> validate() const;

  bool operator==(const HelloAccepted&) const = default;
};
bool read_json(json::Reader& reader, HelloAccepted& value);

}  // namespace tarno::core
