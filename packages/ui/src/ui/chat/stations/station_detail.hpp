#pragma once

// One Station's page: its state with the owner's lifecycle commands, and six
// tabs (overview, Chambers, capabilities, sharing, approvals, security).
// Local folders and path mappings stay in the desktop app, which the page
// opens through the Station's deep link.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/records/chamber.hpp"
#include "api/records/environment_grant.hpp"
#include "api/records/organisation.hpp"
#include "api/records/station.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/stations/station_calls.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using ChamberWithGrants = std::pair<api::ChamberView, std::vector<api::EnvironmentGrantView>>;

struct StationDetailData {
  api::StationView station;
  std::vector<api::EnvironmentGrantView> station_grants;
  std::vector<ChamberWithGrants> chambers;
  std::vector<api::MemberView> members;
  bool sharing_available = false;
  std::vector<availability::Requirement> sharing_requirements;
  bool activation_available = false;
  std::vector<availability::Requirement> activation_requirements;
  bool flags_unavailable = false;
  bool operator==(const StationDetailData&) const = default;
};

// One call after the other: the Station and its Chamber list fail the load;
// the grants, the members and the flags fall back to empty. The missing
// settings are named in `lang`.
CallFuture<StationDetailData> load_station_detail(StationCalls calls, std::string id,
                                                  i18n::Lang lang);

// "tarno://stations/{}".
std::string station_deep_link(std::string_view station_id);

// The tab a key moves to from `from` (of six), or none for other keys.
std::optional<std::size_t> station_tab_after_key(std::string_view key, std::size_t from);

struct StationDetailWorkbenchProps {
  std::string id;
  reactive::Signal<std::uint64_t> refresh;
  bool operator==(const StationDetailWorkbenchProps&) const = default;
};
reactive::Node station_detail_workbench(reactive::Scope& cx, const StationDetailWorkbenchProps& p);
// Keyed by the Station's id: another Station (a deep link followed in place) mounts a page of its
// own, so nothing armed, chosen or failed on one shows on the other.
inline reactive::Node StationDetailWorkbench(std::string id,
                                             reactive::Signal<std::uint64_t> refresh) {
  std::string key = "station-" + id;
  return reactive::component(station_detail_workbench,
                             StationDetailWorkbenchProps{std::move(id), refresh}, std::move(key));
}

}  // namespace tarno::ui::chat
