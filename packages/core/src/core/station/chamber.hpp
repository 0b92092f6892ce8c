#pragma once

// The service's policy for one Chamber of a Station, as configuration snapshots and deltas carry
// it. Only ever read: the Station validates, copies (copies are deep) and compares Chambers.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "core/domain/actor.hpp"
#include "core/domain/capability.hpp"
#include "core/domain/data_egress.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// Set by the service; only "active" admits actions.
enum class ChamberState : std::uint8_t { Draft, Active, Paused, Revoked };
bool read_json(json::Reader& reader, ChamberState& value);

// With whom the owner shares the Chamber. Tagged internally by "mode": {"mode": "selected",
// "principals": [...]}, or the array form ["selected", [...]].
struct SharingPolicy {
  struct OwnerOnly {
    using json_unit = void;
    bool operator==(const OwnerOnly&) const = default;
  };
  struct Selected {
    std::set<ActorRef> principals;  // repeats merge on reading
    bool operator==(const Selected&) const = default;
  };
  struct Organization {
    using json_unit = void;
    bool operator==(const Organization&) const = default;
  };

  std::variant<OwnerOnly, Selected, Organization> value;
  bool operator==(const SharingPolicy&) const = default;
};
bool read_json(json::Reader& reader, SharingPolicy::Selected& value);
bool read_json(json::Reader& reader, SharingPolicy& value);

struct Chamber {
  std::uint16_t schema_version = 1;
  ChamberId id;
  StationId station_id;
  Uuid owner_user_id;
  std::string name;
  std::optional<std::string> display_hint;
  ChamberState state = ChamberState::Draft;
  CapabilitySet capabilities;
  DataEgressMode data_egress = DataEgressMode::LocalFirst;
  SharingPolicy sharing;
  std::set<SkillVersionId> allowed_skill_versions;
  std::uint64_t policy_revision = 0;

  // Schema, ids, name, hint, revision; state, capabilities, egress, sharing and the allowed
  // versions are not looked at. Reading runs none of this.
  std::expected<void, DomainError> validate() const;

  bool operator==(const Chamber&) const = default;
};
bool read_json(json::Reader& reader, Chamber& value);

}  // namespace tarno::core
