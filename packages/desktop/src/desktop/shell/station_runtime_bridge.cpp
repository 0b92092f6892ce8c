#include "desktop/shell/station_runtime_bridge.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <optional>

#include "desktop/recovery_review/review_session.hpp"
#include "desktop/shell/app_log.hpp"
#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station/session_service_calls.hpp"
#include "reactive/hooks.hpp"
#include "runtime/runtime.hpp"
#include "ui/console/auth.hpp"

namespace tarno::desktop::shell {

using namespace tarno::reactive;
namespace asio = boost::asio;
using chat_runner::RunnerError;
using ResumeResult = std::optional<RunnerError>;  // the failure, if any

StationBridgeServices StationBridgeServices::live() {
  return {[] { return station::station_supervisor(); },
          [](const api::Session& session) { return session_service_calls(session); }};
}

namespace {

// The shell's own runtime for supervisor operations: the awaited service calls resume on it, and
// only the result goes back to the UI thread.
runtime::Runtime& bridge_runtime() {
  static runtime::Runtime instance(1);
  return instance;
}

// `resumed` was made on the UI thread as the layout mounted, so it belongs to that signed-in
// session; `calls` keeps what it awaits alive.
asio::awaitable<void> resume(
    std::shared_ptr<station::StationServiceCalls> calls,
    asio::awaitable<std::expected<station::StationStatus, RunnerError>> resumed,
    Promise<ResumeResult> done) {
  ResumeResult failure;
  try {
    auto outcome = co_await std::move(resumed);
    if (!outcome) failure = outcome.error();
  } catch (const std::exception& e) {
    failure = RunnerError{e.what()};
  }
  calls.reset();
  done.resolve(std::move(failure));
}

struct Held {
  station::StationSupervisor supervisor;
  std::shared_ptr<station::StationServiceCalls> calls;
};

}  // namespace

Node station_runtime_bridge(Scope& cx) {
  auto& held = cx.hook<Held>([&cx] {
    const auto* given = use_context<StationBridgeServices>(cx);
    const auto services = given ? *given : StationBridgeServices::live();
    const auto* session = use_context<ui::console::ConsoleSession>(cx);
    Held made{services.supervisor(), session ? services.service_calls(session->api()) : nullptr};
    recovery_review::begin_session();
    // A Station stopped by an earlier unmount may start again.
    made.supervisor.clear_shutting_down();
    return made;
  });
  use_effect(cx, [&cx, &held] {
    if (!held.calls) return;
    auto [promise, future] = make_promise<ResumeResult>();
    auto resumed = held.supervisor.resume_if_enabled(*held.calls);
    asio::co_spawn(bridge_runtime().executor(),
                   resume(held.calls, std::move(resumed), std::move(promise)), asio::detached);
    spawn(cx, std::move(future), [supervisor = held.supervisor](ResumeResult failure) {
      if (!failure) return;
      supervisor.report_error(*failure);
      app_log().warn("Station resume failed; Chat remains available (error: {})",
                     failure->message);
    });
  });
  on_cleanup(cx, [supervisor = held.supervisor] {
    recovery_review::close_session();
    if (auto stopped = supervisor.shutdown_and_join(); !stopped) {
      supervisor.report_error(stopped.error());
      app_log().error("Station identity shutdown failed (error: {})", stopped.error().message);
    }
  });
  return Node();
}

}  // namespace tarno::desktop::shell
