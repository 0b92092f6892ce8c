#pragma once

// The collapsible card through which the signed-in owner makes this computer the Station of a
// pairing request created in the web app: the request's id and one-time code, typed or filled
// from a pairing link, are reviewed with the service, then confirmed, stored and the Station
// resumed. The supervisor and its service calls come from the shell's Station bridge services
// in the context, as for the page.

#include <string_view>

#include "api/records/pairing.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "station/supervisor/station_status.hpp"

namespace tarno::desktop::station_page {

struct WebPairingPanelProps {
  // Called once after each confirmed and installed pairing.
  reactive::Callback<api::IntendedStationView, station::StationStatus> on_installed;
  bool operator==(const WebPairingPanelProps&) const = default;
};

// Looks for the review button now and every 25 ms, up to 8 more times, and focuses it.
inline constexpr std::string_view kReviewPairingFocusScript =
    "setTimeout(function f(n){var b=document.getElementById('review-station-pairing');"
    "if(b){b.focus();}else if(n>0){setTimeout(function(){f(n-1);},25);}},0,8);";

reactive::Node WebPairingPanel(reactive::Scope& cx, const WebPairingPanelProps& p);

}  // namespace tarno::desktop::station_page
