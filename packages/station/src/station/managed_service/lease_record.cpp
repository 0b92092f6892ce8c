/*
 * Maps the lease content to and from JSON through two tables, one for the state names and one for
 * the record's fields, so reading and writing share a single definition and cannot drift apart.
 */
#include "station/managed_service/lease_record.hpp"

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::station::managed_service {
namespace {

// These names are the stored form: changing one would make lease files already written with the
// old name unreadable.
const json::EnumSpec kLeaseState = json::enum_spec<LeaseState>(
    "LeaseState", json::EnumName<LeaseState>{LeaseState::Active, "active"},
    json::EnumName<LeaseState>{LeaseState::Released, "released"});

constexpr auto kLease =
    json::record<LeaseRecord>("LeaseRecord", json::field("station_id", &LeaseRecord::station_id),
                              json::field("pid", &LeaseRecord::pid),
                              json::field("state", &LeaseRecord::state),
                              json::field("updated_at_ms", &LeaseRecord::updated_at_ms))
        .object_only();

}  // namespace

std::string_view json_name(LeaseState state) {
  return kLeaseState.name_of(state);
}
bool read_json(json::Reader& reader, LeaseState& value) {
  return json::read_enum(reader, value, kLeaseState);
}
void write_json(json::Writer& writer, LeaseState value) {
  json::write_enum(writer, value, kLeaseState);
}

TARNO_JSON_RECORD(LeaseRecord, kLease)

}  // namespace tarno::station::managed_service
