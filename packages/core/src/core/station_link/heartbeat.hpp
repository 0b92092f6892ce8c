#pragma once

// The Station's status report, with its signed availability statement when it has one.

#include <cstdint>
#include <optional>

#include "core/availability/availability_attestation.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct Heartbeat {
  StationId station_id;
  std::int64_t observed_at_ms = 0;
  std::uint32_t active_passages = 0;
  std::uint32_t active_actions = 0;
  std::uint64_t config_revision = 0;
  std::optional<SignedAvailabilityAttestation> availability;  // left out when absent
  bool operator==(const Heartbeat&) const = default;
};
void write_json(json::Writer& writer, const Heartbeat& value);

}  // namespace tarno::core
