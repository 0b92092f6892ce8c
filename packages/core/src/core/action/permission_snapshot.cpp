/*
 * Writes the permission states a Station has observed as JSON, and gives the name of a single
 * state. The snapshot is written through a record table and a state through an enum table; neither
 * has a reader here.
 */
#include "core/action/permission_snapshot.hpp"

#include "core/domain/capability_map_json.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

// Both to_string and write_json take their names from this table, so a state added to
// PermissionState needs an entry here too.
constexpr auto kPermissionState = json::enum_spec<PermissionState>(
    "PermissionState",
    json::EnumName<PermissionState>{PermissionState::NotRequested, "not_requested"},
    json::EnumName<PermissionState>{PermissionState::Granted, "granted"},
    json::EnumName<PermissionState>{PermissionState::Denied, "denied"},
    json::EnumName<PermissionState>{PermissionState::Unsupported, "unsupported"});

constexpr auto kPermissionSnapshot = json::record<PermissionSnapshot>(
    "PermissionSnapshot", json::field("station_id", &PermissionSnapshot::station_id),
    json::field("permissions", &PermissionSnapshot::permissions),
    json::field("observed_at_ms", &PermissionSnapshot::observed_at_ms));

}  // namespace

std::string_view to_string(PermissionState state) {
  return kPermissionState.name_of(state);
}

void write_json(json::Writer& writer, PermissionState value) {
  json::write_enum(writer, value, kPermissionState);
}

void write_json(json::Writer& writer, const PermissionSnapshot& value) {
  json::write_record(writer, value, kPermissionSnapshot);
}

}  // namespace tarno::core
