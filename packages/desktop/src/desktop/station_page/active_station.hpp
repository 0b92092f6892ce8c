#pragma once

// The panel of a Station that runs: its name, state gauge, status sentence and facts with the
// pause button, then one entry per Chamber with its edit, pause and remove buttons and the
// removal confirmation. Also the small state badge of the page's header. They only draw their
// properties and report clicks.

#include <optional>
#include <string>
#include <vector>

#include "core/domain/identifiers.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "station/config/local_config.hpp"
#include "station/runner/reviewed_chambers.hpp"
#include "station/supervisor/station_status.hpp"

namespace tarno::desktop::station_page {

struct ActiveStationProps {
  station::StationStatus status;
  std::string station_name;
  std::vector<station::ReviewedChamber> chambers;
  station::LocalSharingMode sharing_mode = station::LocalSharingMode::OnlyMe;
  std::string availability_summary;
  bool busy = false;
  std::optional<core::ChamberId> confirm_remove_chamber;
  reactive::Callback<> on_deactivate;
  reactive::Callback<> on_add;
  reactive::Callback<core::ChamberId> on_edit;
  reactive::Callback<core::ChamberId> on_toggle_pause;
  reactive::Callback<core::ChamberId> on_request_remove;
  reactive::Callback<core::ChamberId> on_confirm_remove;
  reactive::Callback<> on_cancel_remove;
  bool operator==(const ActiveStationProps&) const = default;
};

struct StationGaugeProps {
  station::StationState state = station::StationState::Off;
  bool operator==(const StationGaugeProps&) const = default;
};

struct StationStateTagProps {
  station::StationStatus status;
  bool operator==(const StationStateTagProps&) const = default;
};

reactive::Node ActiveStation(reactive::Scope& cx, const ActiveStationProps& p);
reactive::Node StationGauge(reactive::Scope& cx, const StationGaugeProps& p);
reactive::Node StationStateTag(reactive::Scope& cx, const StationStateTagProps& p);

}  // namespace tarno::desktop::station_page
