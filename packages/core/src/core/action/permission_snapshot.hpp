#pragma once

// The observed state of the operating-system permission behind each capability. Sent only.

#include <cstdint>
#include <string_view>

#include "core/domain/capability.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

enum class PermissionState : std::uint8_t {
  NotRequested,  // "not_requested"
  Granted,       // "granted"
  Denied,        // "denied"
  Unsupported,   // "unsupported": the capability cannot be offered on this Station
};

std::string_view to_string(PermissionState state);
void write_json(json::Writer& writer, PermissionState value);

struct PermissionSnapshot {
  StationId station_id;
  // Written in capability order, not by name; a capability not reported is missing.
  CapabilityMap<PermissionState> permissions;
  std::int64_t observed_at_ms = 0;
  bool operator==(const PermissionSnapshot&) const = default;
};
void write_json(json::Writer& writer, const PermissionSnapshot& value);

}  // namespace tarno::core
