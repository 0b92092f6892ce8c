/*
 * Runs the install, status, repair and remove operations of the managed Station service behind the
 * page's buttons. A click passes the guards set up in use_managed_service_handlers; start then
 * marks the cells busy, wraps the supervisor call with operation_of and hands it to
 * run_supervisor_operation. The spawned continuation writes the outcome into the same cells. The
 * busy cell ties the four operations together: while it is set, a click on any of them returns at
 * once.
 */
#include "desktop/station_page/managed_service_actions.hpp"

#include <spdlog/spdlog.h>

#include <utility>

#include "chat_runner/named_logger.hpp"
#include "desktop/station_page/station_page_copy.hpp"
#include "desktop/station_page/supervisor_task.hpp"
#include "reactive/hooks.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;
using Snapshot = ManagedServiceSnapshot;

std::string_view failure_log_message(ManagedOperation operation) {
  switch (operation) {
    case ManagedOperation::Install:
      return "explicit managed Station install failed";
    case ManagedOperation::Status:
      return "explicit managed Station status failed";
    case ManagedOperation::Repair:
      return "explicit managed Station repair failed";
    case ManagedOperation::Remove:
      break;
  }
  return "explicit managed Station removal failed";
}

// The static pointer keeps the logger alive, so the returned reference stays valid after the call.
// C++ runs this initialisation once, even if threads race to it.
spdlog::logger& station_view_log() {
  static const std::shared_ptr<spdlog::logger> logger =
      chat_runner::named_logger("tarno_chat::station_view");
  return *logger;
}

namespace {

using Operation = std::function<station::Outcome<Snapshot>(station::StationServiceCalls&)>;

// Captures the supervisor by value, so the returned function does not rely on the caller's
// reference when it runs later.
Operation operation_of(const station::StationSupervisor& supervisor, ManagedOperation which) {
  return [supervisor, which](station::StationServiceCalls& calls) -> station::Outcome<Snapshot> {
    switch (which) {
      case ManagedOperation::Install:
        return supervisor.install_managed_service(calls);
      case ManagedOperation::Status:
        return supervisor.managed_service_status(calls);
      case ManagedOperation::Repair:
        return supervisor.repair_managed_service(calls);
      case ManagedOperation::Remove:
        break;
    }
    return supervisor.remove_managed_service(calls);
  };
}

// Sets `busy`, clears `error` and runs the operation; its end writes the cells, `busy` last.
void start(Scope& cx, const ManagedServiceCells& cells,
           const station::StationSupervisor& supervisor, const ServiceCallsSource& calls,
           ui::i18n::Lang lang, ManagedOperation which) {
  cells.busy.set(true);
  cells.error.set(std::nullopt);
  // calls() is asked at every start, not once when the handlers are made, so an operation uses
  // what the source gives at that moment.
  auto future = run_supervisor_operation<Snapshot>(calls(), operation_of(supervisor, which));
  spawn(cx, std::move(future), [cells, lang, which](SupervisorResult<Snapshot> result) {
    if (result) {
      cells.status.set(*result);
      // Only success changes chosen. After a failed removal the confirmation stays open for
      // another try; status and repair update just the snapshot.
      if (which == ManagedOperation::Install) cells.chosen.set(true);
      if (which == ManagedOperation::Remove) {
        cells.chosen.set(false);
        cells.confirm_remove.set(false);
      }
    } else {
      // The error's own message goes to the log, while the page shows one general translated text
      // for all four operations.
      station_view_log().warn("{} error={}", failure_log_message(which), result.error().message);
      cells.error.set(std::string(ui::i18n::copy_for(lang, station_copy::MANAGED).service_failed));
    }
    cells.busy.set(false);
  });
}

}  // namespace

ManagedServiceHandlers use_managed_service_handlers(Scope& cx, const ManagedServiceCells& cells,
                                                    station::StationSupervisor supervisor,
                                                    ServiceCallsSource calls, ui::i18n::Lang lang) {
  // Install checks only `busy`; the others also need a Station handed to the service.
  const auto handler = [&](ManagedOperation which) {
    // Copies the cells, supervisor and source but holds cx by reference, so the Scope must outlive
    // the callback. The cells are checked at click time: with chosen false, a refresh returns
    // before start and leaves busy and error untouched.
    return use_callback<>(cx, [&cx, cells, supervisor, calls, lang, which] {
      if (cells.busy.peek()) return;
      if (which != ManagedOperation::Install && !cells.chosen.peek()) return;
      start(cx, cells, supervisor, calls, lang, which);
    });
  };
  ManagedServiceHandlers handlers;
  handlers.install = handler(ManagedOperation::Install);
  handlers.refresh = handler(ManagedOperation::Status);
  handlers.repair = handler(ManagedOperation::Repair);
  handlers.confirm_remove = handler(ManagedOperation::Remove);
  // Opening and closing the confirmation starts no operation, so neither handler checks busy.
  handlers.request_remove = use_callback<>(cx, [open = cells.confirm_remove] { open.set(true); });
  handlers.cancel_remove = use_callback<>(cx, [open = cells.confirm_remove] { open.set(false); });
  return handlers;
}

}  // namespace tarno::desktop::station_page
