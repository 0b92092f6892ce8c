/*
 * Maps a pairing request, the Station it is meant for and the newly issued request between JSON
 * and their structs. The records nest: an issued pairing contains a pairing, which contains the
 * intended Station, so a change to an inner table also changes the JSON of the outer ones. No
 * field in these tables has a default marker.
 */
#include "api/records/pairing.hpp"

#include "json/record.hpp"

namespace tarno::api {

// This table serves reading and writing alike, so renaming a member here changes what the desktop
// sends back as well as what it accepts.
constexpr auto kIntendedStationView = json::record<IntendedStationView>(
    "IntendedStationView", json::field("station_id", &IntendedStationView::station_id),
    json::field("station_name", &IntendedStationView::station_name),
    json::field("expected_platform", &IntendedStationView::expected_platform),
    json::field("protocol_version", &IntendedStationView::protocol_version));
TARNO_JSON_RECORD(IntendedStationView, kIntendedStationView)

constexpr auto kStationPairingView = json::record<StationPairingView>(
    "StationPairingView", json::field("id", &StationPairingView::id),
    json::field("requesting_user_id", &StationPairingView::requesting_user_id),
    json::field("intended_station", &StationPairingView::intended_station),
    json::field("status", &StationPairingView::status),
    json::field("attempt_count", &StationPairingView::attempt_count),
    json::field("failed_attempts", &StationPairingView::failed_attempts),
    json::field("max_failed_attempts", &StationPairingView::max_failed_attempts),
    json::field("last_attempt_at", &StationPairingView::last_attempt_at),
    json::field("desktop_confirmed_at", &StationPairingView::desktop_confirmed_at),
    json::field("consumed_at", &StationPairingView::consumed_at),
    json::field("expires_at", &StationPairingView::expires_at),
    json::field("created_at", &StationPairingView::created_at),
    json::field("updated_at", &StationPairingView::updated_at));
// Three of the timestamps are optional strings, so an event that has not happened is none rather
// than an empty string or zero.
TARNO_JSON_RECORD(StationPairingView, kStationPairingView)

constexpr auto kIssuedStationPairingView = json::record<IssuedStationPairingView>(
    "IssuedStationPairingView", json::field("pairing", &IssuedStationPairingView::pairing),
    json::field("human_code", &IssuedStationPairingView::human_code));
// The code sits beside the pairing, not inside it, so a StationPairingView on its own never
// carries the code.
TARNO_JSON_RECORD(IssuedStationPairingView, kIssuedStationPairingView)

}  // namespace tarno::api
