/*
 * Writes a status report as one JSON object through a static field table, with the members in
 * table order.
 */
#include "core/station_link/heartbeat.hpp"

#include "json/record.hpp"

namespace tarno::core {

namespace {
// Only availability is marked to be dropped when empty; a zero count or time is still written.
constexpr auto kHeartbeat = json::record<Heartbeat>(
    "Heartbeat", json::field("station_id", &Heartbeat::station_id),
    json::field("observed_at_ms", &Heartbeat::observed_at_ms),
    json::field("active_passages", &Heartbeat::active_passages),
    json::field("active_actions", &Heartbeat::active_actions),
    json::field("config_revision", &Heartbeat::config_revision),
    json::field("availability", &Heartbeat::availability, json::omit_if_none));
}  // namespace

void write_json(json::Writer& w, const Heartbeat& v) {
  json::write_record(w, v, kHeartbeat);
}

}  // namespace tarno::core
