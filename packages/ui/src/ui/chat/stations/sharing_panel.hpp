#pragma once

// The Sharing tab of a Station the user owns: grant a member one of three
// permissions on the Station and one exact Chamber, and take Station grants
// away again. It loads nothing itself: every change, and every failed share
// (whose earlier calls may have gone through), increments the detail page's
// reload counter.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "api/records/environment_grant.hpp"
#include "api/records/organisation.hpp"
#include "api/records/station.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/stations/station_detail.hpp"

namespace tarno::ui::chat {

// Activated members other than the Station's owner, in order.
std::vector<api::MemberView> shareable_members(const api::StationView& station,
                                               std::span<const api::MemberView> members);
// Chambers without the exact capability "process.exec_host", in order.
std::vector<ChamberWithGrants> shareable_chambers(std::span<const ChamberWithGrants> chambers);

struct StationSharingPanelProps {
  api::StationView station;
  std::vector<api::EnvironmentGrantView> grants;
  std::vector<ChamberWithGrants> chambers;
  std::vector<api::MemberView> members;
  reactive::Signal<std::uint64_t> refresh;
  bool operator==(const StationSharingPanelProps&) const = default;
};

reactive::Node station_sharing_panel(reactive::Scope& cx, const StationSharingPanelProps& p);

// Keyed by the Station, so another Station starts with fresh selections, no
// error and no armed row.
inline reactive::Node StationSharingPanel(StationSharingPanelProps p) {
  std::string key = p.station.id;
  return reactive::component(station_sharing_panel, std::move(p), std::move(key));
}

}  // namespace tarno::ui::chat
