/*
 * Gives three session messages their JSON form. A constexpr table per struct pairs wire names with
 * the members that hold them, and a TARNO_JSON_RECORD line at the end hands that table to the JSON
 * code for the struct. Nothing here checks values.
 */
#include "core/station_link/session_control.hpp"

#include "json/record.hpp"

namespace tarno::core {

namespace {

constexpr auto kControl = json::record<StationControl>(
    "StationControl", json::field("station_id", &StationControl::station_id),
    json::field("config_revision", &StationControl::config_revision),
    json::field("reason", &StationControl::reason));

constexpr auto kRotate = json::record<RotateCredential>(
    "RotateCredential", json::field("station_id", &RotateCredential::station_id),
    json::field("new_key_id", &RotateCredential::new_key_id),
    json::field("nonce", &RotateCredential::nonce),
    json::field("expires_at_ms", &RotateCredential::expires_at_ms));

// station_id is optional in this record, unlike in the other two, so an error can be reported
// without a known station.
constexpr auto kError =
    json::record<StationError>("StationError", json::field("station_id", &StationError::station_id),
                               json::field("error_code", &StationError::error_code),
                               json::field("safe_message", &StationError::safe_message),
                               json::field("retryable", &StationError::retryable));

}  // namespace

TARNO_JSON_RECORD(StationControl, kControl)
TARNO_JSON_RECORD(RotateCredential, kRotate)
TARNO_JSON_RECORD(StationError, kError)

}  // namespace tarno::core
