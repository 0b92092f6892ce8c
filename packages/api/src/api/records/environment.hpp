#pragma once

// An environment in which a Task can run (one Chamber on one Station) and its key.

#include <string>
#include <string_view>

#include "api/records/chamber.hpp"
#include "api/records/station.hpp"
#include "json/fwd.hpp"

namespace tarno::api {

struct EligibleEnvironmentView {
  StationView station;
  ChamberView chamber;
  bool operator==(const EligibleEnvironmentView&) const = default;
};
TARNO_JSON_DECLARE(EligibleEnvironmentView);

// The key of running a Task without a Station.
inline constexpr std::string_view kCloudEnvironment = "cloud";

// "station:{station id}:chamber:{chamber id}".
std::string environment_key(std::string_view station_id, std::string_view chamber_id);
std::string environment_key(const EligibleEnvironmentView& environment);

}  // namespace tarno::api
