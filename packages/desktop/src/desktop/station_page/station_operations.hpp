#pragma once

// The Station page's operations that change the Station: confirming the reviewed setup, the
// Chamber operations of the Active Station panel and pausing. Each one that reaches the
// supervisor does nothing while `busy` is set, sends the whole setup, and reports a failure
// both to the supervisor (Needs attention) and in `error`.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/station_page/setup_confirmation.hpp"
#include "reactive/callback.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "station/service_calls.hpp"
#include "station/supervisor/station_supervisor.hpp"

namespace tarno::desktop::station_page {

// The page's cells these operations read and write.
struct OperationCells {
  SetupCells form;
  reactive::Signal<bool> busy;
  reactive::Signal<std::optional<std::string>> error;
  reactive::Signal<bool> editing_setup;
  reactive::Signal<std::optional<core::ChamberId>> confirm_remove_chamber;
  reactive::Signal<station::StationStatus> status;
};

struct OperationServices {
  station::StationSupervisor supervisor;
  // The Station service calls of the signed-in session; none when signed out.
  std::function<std::shared_ptr<station::StationServiceCalls>()> service_calls;
  // The stored configuration, read again when editing is cancelled.
  std::function<std::expected<station::LocalConfig, station::RunnerError>()> local_config;
  // Sets every form cell from one Chamber.
  reactive::Callback<ReviewedChamber> load_chamber;
};

struct StationOperations {
  reactive::Callback<> on_activate;
  reactive::Callback<> on_deactivate;
  reactive::Callback<> on_add;
  reactive::Callback<core::ChamberId> on_edit;
  reactive::Callback<> on_cancel_edit;
  reactive::Callback<core::ChamberId> on_toggle_pause;
  reactive::Callback<core::ChamberId> on_request_remove;
  reactive::Callback<core::ChamberId> on_confirm_remove;
  reactive::Callback<> on_cancel_remove;
};

// The handlers, made with stable identities; `context` is this render's view of the checks.
StationOperations use_station_operations(reactive::Scope& cx, const OperationCells& cells,
                                         const OperationServices& services,
                                         const ConfirmContext& context);

}  // namespace tarno::desktop::station_page
