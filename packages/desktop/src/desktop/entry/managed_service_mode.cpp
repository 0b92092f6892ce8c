#include "desktop/entry/managed_service_mode.hpp"

#include <spdlog/logger.h>
#include <spdlog/spdlog.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "station/managed_service/headless_run.hpp"

namespace tarno::desktop::entry {
namespace {

namespace asio = boost::asio;
using station::managed_service::ManagedServiceError;
using station::managed_service::ManagedServiceErrorKind;

// Nothing of the Station runtime may reach the terminal or the journal in this mode: the
// default logger (and every named logger made from it later) gets no sink.
void discard_log_output() {
  auto silent = std::make_shared<spdlog::logger>("tarno_chat");
  silent->set_level(spdlog::level::off);
  spdlog::set_default_logger(std::move(silent));
}

asio::awaitable<void> cancel_on_shutdown_signal(runtime::CancellationToken token) {
  co_await wait_for_service_shutdown_signal();
  token.cancel();
}

}  // namespace

asio::awaitable<void> wait_for_service_shutdown_signal() {
  asio::signal_set signals(co_await asio::this_coro::executor);
  // Without SIGTERM, SIGINT alone is watched.
  boost::system::error_code no_term;
  signals.add(SIGTERM, no_term);
  // A SIGINT wait that cannot be set up counts as finished.
  boost::system::error_code no_interrupt;
  if (signals.add(SIGINT, no_interrupt); no_interrupt) co_return;
  boost::system::error_code ignored;
  co_await signals.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<ServiceResult> run_station_service_process(core::StationId station_id,
                                                           NativeServiceRun run) {
  runtime::CancellationToken token;
  runtime::TaskSet signal_task(co_await asio::this_coro::executor);
  signal_task.spawn(cancel_on_shutdown_signal(token));
  auto result = co_await run(station_id, token);
  // The service may have ended on its own while the signal task still waits.
  signal_task.abort_all();
  co_return result;
}

int run_managed_service_mode(core::StationId station_id) {
  return run_managed_service_mode(
      station_id, [](core::StationId id, runtime::CancellationToken token) {
        return station::managed_service::run_native_service(id, std::move(token));
      });
}

int run_managed_service_mode(core::StationId station_id, NativeServiceRun run) {
  discard_log_output();
  ServiceResult result = std::unexpected(ManagedServiceError(ManagedServiceErrorKind::Io));
  std::unique_ptr<runtime::Runtime> runtime;
  try {
    runtime = std::make_unique<runtime::Runtime>();
  } catch (const std::exception&) {
    // Its threads or its reactor could not be made: the Io failure stands.
  }
  if (runtime) {
    result = runtime->block_on(run_station_service_process(station_id, std::move(run)));
    runtime.reset();  // shut down before anything is printed
  }
  if (!result) {
    std::fprintf(stderr, "managed Station service stopped: %s\n", result.error().text().c_str());
    return 1;
  }
  return 0;
}

}  // namespace tarno::desktop::entry
