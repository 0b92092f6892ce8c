#pragma once

// The desktop's own Station page, the local view of the Stations route: it seeds the setup
// form from the stored configuration, follows the supervisor's status, runs the account and
// local checks, and shows the wizard or the Station's other views.

#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::desktop::station_page {

reactive::Node StationPage(reactive::Scope& cx);

}  // namespace tarno::desktop::station_page
