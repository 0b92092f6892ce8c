/*
 * Maps a chamber, and the requests that create and change one, to JSON through a table of name and
 * member pairs per type. The three tables treat gaps differently: the reported chamber tolerates
 * some absent members, the creation request has no such marks, and the update request carries
 * unset members as null. The strings are the wire names and must stay fixed when C++ members are
 * renamed.
 */
#include "api/records/chamber.hpp"

#include "json/record.hpp"

namespace tarno::api {

constexpr auto kChamberView = json::record<ChamberView>(
    "ChamberView", json::field("id", &ChamberView::id),
    json::field("station_id", &ChamberView::station_id),
    json::field("owner_user_id", &ChamberView::owner_user_id),
    json::field("name", &ChamberView::name),
    json::field("display_hint", &ChamberView::display_hint),
    json::field("state", &ChamberView::state),
    json::field("capabilities", &ChamberView::capabilities, json::defaulted),
    json::field("data_mode", &ChamberView::data_mode),
    json::field("network_policy", &ChamberView::network_policy, json::defaulted),
    json::field("resource_limits", &ChamberView::resource_limits, json::defaulted),
    json::field("policy_revision", &ChamberView::policy_revision),
    json::field("created_at", &ChamberView::created_at),
    json::field("updated_at", &ChamberView::updated_at),
    json::field("revoked_at", &ChamberView::revoked_at), json::field("owned", &ChamberView::owned),
    json::field("permissions", &ChamberView::permissions, json::defaulted));
// The json::defaulted marks above let a chamber arrive without its limits. resource_limits then
// reads as null, which station_local_model turns down because it is not an object, so such a
// chamber offers no local model.
TARNO_JSON_RECORD(ChamberView, kChamberView)

constexpr auto kNewChamberView =
    json::record<NewChamberView>("NewChamberView", json::field("id", &NewChamberView::id),
                                 json::field("name", &NewChamberView::name),
                                 json::field("display_hint", &NewChamberView::display_hint),
                                 json::field("capabilities", &NewChamberView::capabilities),
                                 json::field("data_mode", &NewChamberView::data_mode),
                                 json::field("network_policy", &NewChamberView::network_policy),
                                 json::field("resource_limits", &NewChamberView::resource_limits));
TARNO_JSON_RECORD(NewChamberView, kNewChamberView)

constexpr auto kChamberUpdateView = json::record<ChamberUpdateView>(
    "ChamberUpdateView", json::field("name", &ChamberUpdateView::name),
    json::field("display_hint", &ChamberUpdateView::display_hint),
    json::field("clear_display_hint", &ChamberUpdateView::clear_display_hint),
    json::field("state", &ChamberUpdateView::state),
    json::field("capabilities", &ChamberUpdateView::capabilities),
    json::field("data_mode", &ChamberUpdateView::data_mode),
    json::field("network_policy", &ChamberUpdateView::network_policy, json::defaulted),
    json::field("resource_limits", &ChamberUpdateView::resource_limits, json::defaulted));
// An unset display_hint goes out as null, so null cannot also ask for the hint to be cleared;
// clear_display_hint is a boolean of its own for that. Unset capabilities likewise go out as null,
// while an empty list is a real value.
TARNO_JSON_RECORD(ChamberUpdateView, kChamberUpdateView)

}  // namespace tarno::api
