/*
 * Reads the configuration messages a Station receives and writes its acknowledgement. Each
 * operation of a delta goes through the ConfigOperation overload, which picks the alternative by
 * its "op" tag and reads the payload under "data" as that type. Traffic is one-way per type:
 * snapshots, deltas and operations have only readers here, and ConfigApplied has only a writer.
 */
#include "core/station_link/config.hpp"

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {

namespace {

// A snapshot may leave out "availability", and the optional then holds no policy. The runner
// policy is kept as a raw JSON value, so its own structure is not checked at this point.
constexpr auto kSnapshot = json::record<ConfigSnapshot>(
    "ConfigSnapshot", json::field("config_revision", &ConfigSnapshot::config_revision),
    json::field("policy_revision", &ConfigSnapshot::policy_revision),
    json::field("chambers", &ConfigSnapshot::chambers),
    json::field("policy", &ConfigSnapshot::policy),
    json::field("availability", &ConfigSnapshot::availability, json::defaulted));

// Operations keep their array order in the vector. That matters to whoever applies them: removing
// a Chamber and then upserting it does not end the same way as the reverse.
constexpr auto kDelta = json::record<ConfigDelta>(
    "ConfigDelta", json::field("base_revision", &ConfigDelta::base_revision),
    json::field("new_revision", &ConfigDelta::new_revision),
    json::field("operations", &ConfigDelta::operations));

// The operation payloads are objects only.
constexpr auto kRemoveChamber =
    json::record<RemoveChamber>("variant ConfigOperation::RemoveChamber",
                                json::field("chamber_id", &RemoveChamber::chamber_id))
        .object_only();
constexpr auto kSetPolicy =
    json::record<SetPolicy>("variant ConfigOperation::SetPolicy",
                            json::field("policy_revision", &SetPolicy::policy_revision),
                            json::field("policy", &SetPolicy::policy))
        .object_only();
constexpr auto kSetAvailability =
    json::record<SetAvailability>("variant ConfigOperation::SetAvailability",
                                  json::field("policy", &SetAvailability::policy))
        .object_only();

// Names match the variant's alternatives by position, from Box<Chamber> for "upsert_chamber" to
// SetAvailability for "set_availability", so a new operation needs the same index in both lists. A
// removal has the form {"op": "remove_chamber", "data": {"chamber_id": ...}}.
const json::TaggedSpec<ConfigOperation> kConfigOperation{
    "ConfigOperation",
    {"upsert_chamber", "remove_chamber", "set_policy", "set_availability"},
    "op",
    "data"};

constexpr auto kApplied = json::record<ConfigApplied>(
    "ConfigApplied", json::field("station_id", &ConfigApplied::station_id),
    json::field("config_revision", &ConfigApplied::config_revision));

}  // namespace

bool read_json(json::Reader& r, ConfigSnapshot& v) {
  return json::read_record(r, v, kSnapshot);
}
bool read_json(json::Reader& r, ConfigDelta& v) {
  return json::read_record(r, v, kDelta);
}
bool read_json(json::Reader& r, RemoveChamber& v) {
  return json::read_record(r, v, kRemoveChamber);
}
bool read_json(json::Reader& r, SetPolicy& v) {
  return json::read_record(r, v, kSetPolicy);
}
bool read_json(json::Reader& r, SetAvailability& v) {
  return json::read_record(r, v, kSetAvailability);
}
bool read_json(json::Reader& r, ConfigOperation& v) {
  return json::read_adjacently_tagged(r, v, kConfigOperation);
}
void write_json(json::Writer& w, const ConfigApplied& v) {
  json::write_record(w, v, kApplied);
}

}  // namespace tarno::core
