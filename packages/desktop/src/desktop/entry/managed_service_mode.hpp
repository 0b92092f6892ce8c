#pragma once

// The managed-service process mode: no window, no log output; the headless Station service runs
// until SIGTERM or SIGINT, and the outcome is the exit status and at most one line on standard
// error.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>

#include "core/domain/identifiers.hpp"
#include "runtime/cancellation.hpp"
#include "station/managed_service/managed_service_error.hpp"

namespace tarno::desktop::entry {

using ServiceResult = std::expected<void, station::managed_service::ManagedServiceError>;
// The headless run; station::managed_service::run_native_service in the program.
using NativeServiceRun = std::function<boost::asio::awaitable<ServiceResult>(
    core::StationId, runtime::CancellationToken)>;

// Completes on SIGTERM or SIGINT, whichever comes first; only SIGINT is watched when SIGTERM
// cannot be registered, and a SIGINT wait that cannot be set up counts as finished.
boost::asio::awaitable<void> wait_for_service_shutdown_signal();

// Runs `run` for the Station with a token that the shutdown signal cancels, and returns its
// result unchanged.
boost::asio::awaitable<ServiceResult> run_station_service_process(core::StationId station_id,
                                                                  NativeServiceRun run);

// The whole mode: the runtime, the run, the stop line on a failure. Returns the exit status
// (0 or 1).
int run_managed_service_mode(core::StationId station_id);
int run_managed_service_mode(core::StationId station_id, NativeServiceRun run);

}  // namespace tarno::desktop::entry
