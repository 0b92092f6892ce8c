#pragma once

// A service call of the API client awaited by a coroutine: the answer comes on the transport's
// thread and the awaiting task resumes on its own executor, with its context kept running
// while it waits.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "api/transport.hpp"
#include "station/service_calls.hpp"

namespace tarno::desktop {

// The call error as the supervisor sees it. The service answered with its own error unless
// the call never got an answer (Request) or the answer did not read (Deserialization).
station::ServiceCallError station_call_error(const api::ServiceCallError& error);

template <class T>
using CallStart = std::move_only_function<void(api::Completion<T>)>;

// `start` is the caller's own: a temporary with a destructor inside a co_await expression is
// destroyed twice by g++ 12.
template <class T>
boost::asio::awaitable<api::CallResult<T>> awaited_call(CallStart<T>& start) {
  namespace asio = boost::asio;
  std::optional<api::CallResult<T>> result;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&](auto handler) {
        using Handler = decltype(handler);
        using Executor = asio::associated_executor_t<Handler>;
        // Whatever refers to the awaiting task goes back to its executor and is released
        // there, never on the transport's thread.
        struct Pending {
          Executor executor;
          asio::executor_work_guard<Executor> guard;
          Handler handler;
        };
        auto executor = asio::get_associated_executor(handler);
        auto pending = std::make_unique<Pending>(
            Pending{executor, asio::make_work_guard(executor), std::move(handler)});
        start([&result, pending = std::move(pending)](api::CallResult<T> answer) mutable {
          result.emplace(std::move(answer));
          Pending& waiting = *pending;
          // Posted, never run inline: an answer may come before the initiation has returned.
          asio::post(waiting.executor, [pending = std::move(pending)]() mutable {
            auto finished = std::move(pending);
            finished->guard.reset();
            std::move(finished->handler)();
          });
        });
      },
      asio::use_awaitable);
  co_return std::move(*result);
}

}  // namespace tarno::desktop
