#pragma once

// The Stations page: the Stations the user can see (their own and those
// shared with them), searchable and filtered by state, with the button that
// pairs a new computer. With a selected Station it shows that Station's
// detail instead.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/records/runner_flags.hpp"
#include "api/records/station.hpp"
#include "reactive/node.hpp"
#include "ui/console/search_select.hpp"

namespace tarno::ui::chat {

// The keys the Station pages need, in this order.
inline constexpr std::string_view kStationFeatureKeys[] = {
    "stations_ui", "station_explicit_activation", "station_protocol_v2"};

// What keeps the three Station features unusable: each key's missing keys,
// first appearance first, without repeats.
std::vector<std::string> station_missing_keys(std::span<const api::FeatureFlagView> flags);

// "all" first, then each distinct state of the list in byte order.
std::vector<console::SearchOption> station_status_options(
    std::span<const api::StationView> stations, std::string all_label);

// The Stations whose text matches `search` (trimmed, lower-cased) and whose
// state is `status_filter` ("all" for any), in the service's order.
std::vector<api::StationView> visible_stations(std::span<const api::StationView> stations,
                                               std::string_view search,
                                               std::string_view status_filter);

struct StationCardProps {
  api::StationView station;
  bool operator==(const StationCardProps&) const = default;
};
reactive::Node station_card(reactive::Scope& cx, const StationCardProps& p);
inline reactive::Node StationCard(api::StationView station, std::string key = {}) {
  return reactive::component(station_card, StationCardProps{std::move(station)}, std::move(key));
}

struct StationsWorkbenchPageProps {
  std::optional<std::string> selected_station_id;
  bool operator==(const StationsWorkbenchPageProps&) const = default;
};
reactive::Node stations_workbench_page(reactive::Scope& cx, const StationsWorkbenchPageProps& p);
inline reactive::Node StationsWorkbenchPage(std::optional<std::string> selected_station_id = {}) {
  return reactive::component(stations_workbench_page,
                             StationsWorkbenchPageProps{std::move(selected_station_id)});
}

}  // namespace tarno::ui::chat
