/*
 * Describes two availability records to the JSON layer as compile-time tables that pair a JSON
 * member name with a C++ data member. The TARNO_JSON_RECORD line after a table ties it to the type
 * whose JSON support the header declares. The quoted names are the wire format, so renaming a C++
 * member must leave them unchanged.
 */
#include "api/records/availability.hpp"

#include "json/record.hpp"

namespace tarno::api {

// applied_at is optional in the struct, whereas policy is a json::Value, whose null is kept as a
// value.
constexpr auto kStationAvailabilityView = json::record<StationAvailabilityView>(
    "StationAvailabilityView", json::field("id", &StationAvailabilityView::id),
    json::field("tenant_id", &StationAvailabilityView::tenant_id),
    json::field("station_id", &StationAvailabilityView::station_id),
    json::field("revision", &StationAvailabilityView::revision),
    json::field("status", &StationAvailabilityView::status),
    json::field("policy_hash", &StationAvailabilityView::policy_hash),
    json::field("policy", &StationAvailabilityView::policy),
    json::field("created_by", &StationAvailabilityView::created_by),
    json::field("created_at", &StationAvailabilityView::created_at),
    json::field("applied_at", &StationAvailabilityView::applied_at));
TARNO_JSON_RECORD(StationAvailabilityView, kStationAvailabilityView)

constexpr auto kActiveAvailabilityBindingView = json::record<ActiveAvailabilityBindingView>(
    "ActiveAvailabilityBindingView",
    json::field("station_id", &ActiveAvailabilityBindingView::station_id),
    json::field("policy_revision", &ActiveAvailabilityBindingView::policy_revision),
    json::field("policy_hash", &ActiveAvailabilityBindingView::policy_hash),
    json::field("attested_at", &ActiveAvailabilityBindingView::attested_at));
TARNO_JSON_RECORD(ActiveAvailabilityBindingView, kActiveAvailabilityBindingView)

}  // namespace tarno::api
