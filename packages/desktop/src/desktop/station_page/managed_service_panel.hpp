#pragma once

// The background availability card and the header badge that stands in for the Station's state
// tag while background availability is chosen. Both only draw the page's cells; the card reports
// clicks through its callbacks.

#include <optional>
#include <string_view>

#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "desktop/station_page/station_page_copy.hpp"
#include "station/managed_service/native_service.hpp"

namespace tarno::desktop::station_page {

using station::managed_service::ManagedServiceSnapshot;

struct ManagedServicePanelProps {
  bool service_chosen = false;
  std::optional<ManagedServiceSnapshot> snapshot;
  bool busy = false;
  bool confirm_remove = false;
  bool windows_helper_required = false;
  reactive::Callback<> on_install;
  reactive::Callback<> on_refresh;
  reactive::Callback<> on_repair;
  reactive::Callback<> on_request_remove;
  reactive::Callback<> on_confirm_remove;
  reactive::Callback<> on_cancel_remove;
  bool operator==(const ManagedServicePanelProps&) const = default;
};

struct ManagedServiceStateTagProps {
  bool windows_helper_required = false;
  std::optional<ManagedServiceSnapshot> snapshot;
  bool operator==(const ManagedServiceStateTagProps&) const = default;
};

// What the badge shows: the copy field's text and the state token ("mute", "hold", "pass",
// "refuse").
struct ServiceStateView {
  std::string_view label;
  std::string_view token;
  bool operator==(const ServiceStateView&) const = default;
};

// The first row of the state table that applies; the tag passes `service_chosen` true, since
// the not-chosen row belongs to the card alone.
ServiceStateView service_state_view(const station_copy::ManagedServiceCopy& copy, bool service_chosen,
                                    bool windows_helper_required,
                                    const std::optional<ManagedServiceSnapshot>& snapshot);
// Repair fixes a failed record or a service that is missing, changed or failed, never one the
// service is still removing or starting.
bool repair_offered(const std::optional<ManagedServiceSnapshot>& snapshot);

reactive::Node ManagedServicePanel(reactive::Scope& cx, const ManagedServicePanelProps& p);
reactive::Node ManagedServiceStateTag(reactive::Scope& cx, const ManagedServiceStateTagProps& p);

}  // namespace tarno::desktop::station_page
