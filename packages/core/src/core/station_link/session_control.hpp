#pragma once

// Small control and status messages of a protocol-2 session: pause and drain requests, credential
// rotation requests and error reports. (The heartbeat lives beside the availability attestation
// it carries.)

#include <cstdint>
#include <optional>
#include <string>

#include "core/domain/ed25519_values.hpp"
#include "core/domain/identifiers.hpp"
#include "core/domain/key_id.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// "pause" and "drain" carry the same record; only the message type tells them apart.
struct StationControl {
  StationId station_id;
  std::uint64_t config_revision = 0;
  std::string reason;
  bool operator==(const StationControl&) const = default;
};
TARNO_JSON_DECLARE(StationControl);

struct RotateCredential {
  StationId station_id;
  KeyId new_key_id;
  ChallengeNonce nonce;
  std::int64_t expires_at_ms = 0;
  bool operator==(const RotateCredential&) const = default;
};
TARNO_JSON_DECLARE(RotateCredential);

struct StationError {
  std::optional<StationId> station_id;  // written as null when unknown
  std::string error_code;
  std::string safe_message;
  bool retryable = false;
  bool operator==(const StationError&) const = default;
};
TARNO_JSON_DECLARE(StationError);

}  // namespace tarno::core
