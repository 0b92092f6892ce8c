#pragma once

// Configuration the service hands a Station: a full snapshot or an ordered delta, and the
// Station's acknowledgement. Reading applies no rule; the runtime decides what to install.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/availability/availability_policy.hpp"
#include "core/domain/box.hpp"
#include "core/domain/identifiers.hpp"
#include "core/station/chamber.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::core {

struct ConfigSnapshot {
  std::uint64_t config_revision = 0;
  std::uint64_t policy_revision = 0;
  std::vector<Chamber> chambers;
  json::Value policy;  // the runner policy, read later as a RunnerPolicy
  std::optional<StationAvailabilityPolicy> availability;
  bool operator==(const ConfigSnapshot&) const = default;
};
bool read_json(json::Reader& reader, ConfigSnapshot& value);

struct RemoveChamber {
  ChamberId chamber_id;
  bool operator==(const RemoveChamber&) const = default;
};
bool read_json(json::Reader& reader, RemoveChamber& value);

struct SetPolicy {
  std::uint64_t policy_revision = 0;
  json::Value policy;
  bool operator==(const SetPolicy&) const = default;
};
bool read_json(json::Reader& reader, SetPolicy& value);

struct SetAvailability {
  Box<StationAvailabilityPolicy> policy;
  bool operator==(const SetAvailability&) const = default;
};
bool read_json(json::Reader& reader, SetAvailability& value);

// "upsert_chamber" carries the Chamber itself.
using ConfigOperation = std::variant<Box<Chamber>, RemoveChamber, SetPolicy, SetAvailability>;
bool read_json(json::Reader& reader, ConfigOperation& value);

struct ConfigDelta {
  std::uint64_t base_revision = 0;
  std::uint64_t new_revision = 0;
  std::vector<ConfigOperation> operations;
  bool operator==(const ConfigDelta&) const = default;
};
bool read_json(json::Reader& reader, ConfigDelta& value);

struct ConfigApplied {
  StationId station_id;
  std::uint64_t config_revision = 0;
  bool operator==(const ConfigApplied&) const = default;
};
void write_json(json::Writer& writer, const ConfigApplied& value);

}  // namespace tarno::core
