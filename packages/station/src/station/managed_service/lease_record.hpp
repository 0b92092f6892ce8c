#pragma once

// The lease file's content: which process holds a Station's service and whether it let go
// cleanly. It carries no tag; the file's lock, not its content, keeps a second holder away.

#include <cstdint>
#include <string_view>

#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::station::managed_service {

enum class LeaseState : std::uint8_t {
  Active,    // "active"
  Released,  // "released"
};
std::string_view json_name(LeaseState state);
bool read_json(json::Reader& reader, LeaseState& value);
void write_json(json::Writer& writer, LeaseState value);

struct LeaseRecord {
  core::StationId station_id;
  std::uint32_t pid = 0;
  LeaseState state = LeaseState::Active;
  std::int64_t updated_at_ms = 0;
  bool operator==(const LeaseRecord&) const = default;
};
// Compact JSON in this order; all four required when read.
TARNO_JSON_DECLARE(LeaseRecord);

}  // namespace tarno::station::managed_service
