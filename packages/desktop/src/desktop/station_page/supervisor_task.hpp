#pragma once

// Supervisor operations started by the Station page's handlers. Each runs on a runtime of its own
// to its end, even when the page goes away first, so that its roll-back steps, its publication
// and the release of the lifecycle lock still happen in order; only its result comes back to
// the UI thread, and only while the page lives.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <expected>
#include <functional>
#include <memory>

#include "chat_runner/runner_error.hpp"
#include "reactive/future.hpp"
#include "runtime/runtime.hpp"
#include "station/service_calls.hpp"

namespace tarno::desktop::station_page {

template <class T>
using SupervisorResult = std::expected<T, chat_runner::RunnerError>;

// One thread; the operations' blocking work goes to the blocking pool. Never destroyed: an
// operation may still run while the program ends.
runtime::Runtime& supervisor_task_runtime();

// The operation is made here, on the caller's (the UI) thread, so that it belongs to the
// signed-in session of the click that asked for it, even if that session ends before it runs.
template <class T>
reactive::Future<SupervisorResult<T>> run_supervisor_operation(
    std::shared_ptr<station::StationServiceCalls> calls,
    std::function<boost::asio::awaitable<SupervisorResult<T>>(station::StationServiceCalls&)>
        operation) {
  auto [promise, future] = reactive::make_promise<SupervisorResult<T>>();
  if (!calls) {
    promise.resolve(std::unexpected(chat_runner::RunnerError{"not signed in"}));
    return std::move(future);
  }
  auto made = operation(*calls);
  auto task = [](std::shared_ptr<station::StationServiceCalls> held,
                 boost::asio::awaitable<SupervisorResult<T>> started,
                 reactive::Promise<SupervisorResult<T>> done) -> boost::asio::awaitable<void> {
    SupervisorResult<T> result = std::unexpected(chat_runner::RunnerError{"not signed in"});
    try {
      result = co_await std::move(started);
    } catch (const std::exception& e) {
      result = std::unexpected(chat_runner::RunnerError{e.what()});
    }
    held.reset();  // what the operation awaited with lives until it has ended
    done.resolve(std::move(result));
  };
  boost::asio::co_spawn(supervisor_task_runtime().executor(),
                        task(std::move(calls), std::move(made), std::move(promise)),
                        boost::asio::detached);
  return std::move(future);
}

}  // namespace tarno::desktop::station_page
