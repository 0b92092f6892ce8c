#pragma once

// The Station's announcement that opens a Station link connection: which protocols it speaks,
// who it is, and the device key that will answer the service's challenge. The Station writes
// it; the service's side reads it.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/ed25519_values.hpp"
#include "core/domain/identifiers.hpp"
#include "core/domain/key_id.hpp"
#include "core/station_link/sensitive_string.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct ProtocolRange {
  std::uint16_t min = 0;
  std::uint16_t max = 0;
  bool operator==(const ProtocolRange&) const = default;
};
void write_json(json::Writer& writer, const ProtocolRange& value);
bool read_json(json::Reader& reader, ProtocolRange& value);

// {"kind": "registered", "station_id": ...} or {"kind": "pairing", "pairing_credential": ...}.
struct StationIdentityClaim {
  struct Registered {
    StationId station_id;
    bool operator==(const Registered&) const = default;
  };
  struct Pairing {
    SensitiveString pairing_credential;
    bool operator==(const Pairing&) const = default;
  };

  std::variant<Registered, Pairing> value;
  bool operator==(const StationIdentityClaim&) const = default;
};
void write_json_members(json::Writer& writer, const StationIdentityClaim::Registered& value);
void write_json_members(json::Writer& writer, const StationIdentityClaim::Pairing& value);
void write_json(json::Writer& writer, const StationIdentityClaim& value);
bool read_json(json::Reader& reader, StationIdentityClaim::Registered& value);
bool read_json(json::Reader& reader, StationIdentityClaim::Pairing& value);
bool read_json(json::Reader& reader, StationIdentityClaim& value);

struct StationHello {
  ProtocolRange supported_protocols;
  StationIdentityClaim identity;
  std::string app_version;
  std::string platform;
  std::string architecture;
  KeyId device_key_id;
  Ed25519PublicKey device_public_key;
  ContentHash capability_digest;
  std::uint64_t config_revision = 0;

  // In this order: the protocol range, 2 within it, the identity claim, app_version, platform,
  // architecture (each not blank, at most 64 bytes), a non-zero config_revision. The key and
  // the digest are not looked at.
  std::expected<void, DomainError> validate() const;

  // validate, then the hash of the canonical JSON, in which a pairing credential stands as
  // plain text.
  std::expected<ContentHash, DomainError> canonical_hash() const;

  bool operator==(const StationHello&) const = default;
};
void write_json(json::Writer& writer, const StationHello& value);
// The shape only: validate is the caller's.
bool read_json(json::Reader& reader, StationHello& value);

}  // namespace tarno::core
