#pragma once

// The Station page's handlers behind the background availability card: each runs one of the
// supervisor's background-service operations and stores its snapshot in the page's cells. A
// failure shows one fixed sentence; the real error goes only to the log, as a warning.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/station_page/managed_service_panel.hpp"
#include "reactive/callback.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "station/service_calls.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "ui/i18n/lang.hpp"

namespace spdlog {
class logger;
}

namespace tarno::desktop::station_page {

// The page's cells that the handlers read and write.
struct ManagedServiceCells {
  reactive::Signal<bool> chosen;
  reactive::Signal<std::optional<ManagedServiceSnapshot>> status;
  reactive::Signal<bool> busy;
  reactive::Signal<bool> confirm_remove;
  reactive::Signal<std::optional<std::string>> error;
};

enum class ManagedOperation { Install, Status, Repair, Remove };

// The warning's message for a failed operation.
std::string_view failure_log_message(ManagedOperation operation);

struct ManagedServiceHandlers {
  reactive::Callback<> install;
  reactive::Callback<> refresh;
  reactive::Callback<> repair;
  reactive::Callback<> request_remove;
  reactive::Callback<> confirm_remove;
  reactive::Callback<> cancel_remove;
};

// The service calls of the signed-in session, made when an operation starts; none when signed
// out, which fails the operation.
using ServiceCallsSource = std::function<std::shared_ptr<station::StationServiceCalls>()>;

// A hook: call it on every render of the page.
ManagedServiceHandlers use_managed_service_handlers(reactive::Scope& cx,
                                                    const ManagedServiceCells& cells,
                                                    station::StationSupervisor supervisor,
                                                    ServiceCallsSource calls, ui::i18n::Lang lang);

// The Station settings view's log, target "tarno_chat::station_view"; it writes to the sinks of
// spdlog's default logger as they are when first used.
spdlog::logger& station_view_log();

}  // namespace tarno::desktop::station_page
