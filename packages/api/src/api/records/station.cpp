/*
 * Ties the Station the user sees and the request that changes it to their JSON keys. The view
 * includes a nested availability binding, while the update carries only the five settings that can
 * be sent back. Those five keys are spelled alike in both tables, so a renamed setting has to
 * change in each.
 */
#include "api/records/station.hpp"

#include "json/record.hpp"

namespace tarno::api {

constexpr auto kStationView = json::record<StationView>(
    "StationView", json::field("id", &StationView::id),
    json::field("owner_user_id", &StationView::owner_user_id),
    json::field("name", &StationView::name),
    json::field("credential_state", &StationView::credential_state),
    json::field("owner_enabled", &StationView::owner_enabled),
    json::field("operational_state", &StationView::operational_state),
    json::field("sharing_mode", &StationView::sharing_mode),
    json::field("availability_mode", &StationView::availability_mode),
    json::field("data_mode", &StationView::data_mode),
    json::field("protocol_version", &StationView::protocol_version),
    json::field("public_key_version", &StationView::public_key_version),
    json::field("has_public_key", &StationView::has_public_key),
    json::field("capabilities", &StationView::capabilities, json::defaulted),
    json::field("config_revision", &StationView::config_revision),
    json::field("version", &StationView::version), json::field("platform", &StationView::platform),
    json::field("last_seen_at", &StationView::last_seen_at),
    json::field("created_at", &StationView::created_at),
    json::field("updated_at", &StationView::updated_at),
    json::field("revoked_at", &StationView::revoked_at),
    json::field("active_availability", &StationView::active_availability),
    json::field("owned", &StationView::owned),
    json::field("permissions", &StationView::permissions, json::defaulted));
// protocol_version is held in 16 bits, so 65535 is the largest value it can carry.
TARNO_JSON_RECORD(StationView, kStationView)

constexpr auto kStationUpdate =
    json::record<StationUpdate>("StationUpdate", json::field("name", &StationUpdate::name),
                                json::field("sharing_mode", &StationUpdate::sharing_mode),
                                json::field("availability_mode", &StationUpdate::availability_mode),
                                json::field("data_mode", &StationUpdate::data_mode),
                                json::field("capabilities", &StationUpdate::capabilities));
// capabilities is an optional list here and a plain one in StationView, so an update can tell an
// unset list from an empty one; it is not marked json::defaulted.
TARNO_JSON_RECORD(StationUpdate, kStationUpdate)

}  // namespace tarno::api
