/*
 * Gives an environment its JSON form as a nested station and chamber, and builds the text key that
 * identifies the pair.
 */
#include "api/records/environment.hpp"

#include <fmt/format.h>

#include "json/record.hpp"

namespace tarno::api {

constexpr auto kEligibleEnvironmentView = json::record<EligibleEnvironmentView>(
    "EligibleEnvironmentView", json::field("station", &EligibleEnvironmentView::station),
    json::field("chamber", &EligibleEnvironmentView::chamber));
TARNO_JSON_RECORD(EligibleEnvironmentView, kEligibleEnvironmentView)

std::string environment_key(std::string_view station_id, std::string_view chamber_id) {
  // Station "s1" and chamber "c2" give "station:s1:chamber:c2"; the ids are inserted unchanged.
  return fmt::format("station:{}:chamber:{}", station_id, chamber_id);
}

std::string environment_key(const EligibleEnvironmentView& environment) {
  return environment_key(environment.station.id, environment.chamber.id);
}

}  // namespace tarno::api
