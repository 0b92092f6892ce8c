#pragma once

// A service call of the API client awaited by a coroutine: the answer comes on the transport's
// thread and the awaiting task resumes on its own executor, with its context kept running
// while it waits. Cancelling the wait (Asio per-operation cancellation: the end of the
// signed-in session does) resumes the task at once with the transport's cancelled error and
// asks the transport to drop the exchange; its late answer goes nowhere.

#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "api/transport.hpp"
#include "station/service_calls.hpp"

namespace tarno::desktop {

// The call error as the supervisor sees it. The service answered with its own error unless
// the call never got an answer (Request) or the answer did not read (Deserialization).
station::ServiceCallError station_call_error(const api::ServiceCallError& error);

// Sends the call: the completion, and the transport's way to give the call up.
template <class T>
using CallStart = std::move_only_function<void(api::Completion<T>, api::CallCancel)>;

namespace detail {

// What the transport's answer and a cancellation share: whichever comes first resumes the task.
template <class T>
struct AwaitedCall {
  std::mutex mutex;
  std::optional<api::CallResult<T>> result;
  std::move_only_function<void()> resume;  // empty once used
  std::atomic<bool> cancelled{false};

  void finish(api::CallResult<T> answer) {
    std::move_only_function<void()> resuming;
    {
      std::lock_guard lock(mutex);
      if (!resume) return;
      result.emplace(std::move(answer));
      resuming = std::exchange(resume, nullptr);
    }
    resuming();
  }
};

}  // namespace detail

// `start` is the caller's own: a temporary with a destructor inside a co_await expression is
// destroyed twice by g++ 12.
template <class T>
boost::asio::awaitable<api::CallResult<T>> awaited_call(CallStart<T>& start) {
  namespace asio = boost::asio;
  auto call = std::make_shared<detail::AwaitedCall<T>>();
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
          // Held by the answering thread until its post has returned: Asio lets go of the
          // executor's copies there after queueing, and the task could meanwhile resume and end
          // and its runtime be torn down (a copy of its strand then reads the freed runtime).
          std::mutex handing_over;
        };
        auto executor = asio::get_associated_executor(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto pending = std::unique_ptr<Pending>(
            new Pending{executor, asio::make_work_guard(executor), std::move(handler), {}});
        call->resume = [pending = std::move(pending)]() mutable {
          Pending& waiting = *pending;
          std::lock_guard handing_over(waiting.handing_over);
          // Posted, never run inline: an answer may come before the initiation has returned.
          asio::post(waiting.executor, [pending = std::move(pending)]() mutable {
            auto finished = std::move(pending);
            { std::lock_guard handed_over(finished->handing_over); }
            finished->guard.reset();
            std::move(finished->handler)();
          });
        };
        if (slot.is_connected())
          slot.assign([weak = std::weak_ptr(call)](asio::cancellation_type) {
            const auto cancelled = weak.lock();
            if (!cancelled) return;
            cancelled->cancelled = true;
            cancelled->finish(std::unexpected(api::ServiceCallError::transport(
                api::RequestStage::Request, std::string(api::kCancelledText))));
          });
        start([call](api::CallResult<T> answer) { call->finish(std::move(answer)); },
              api::CallCancel([call] { return call->cancelled.load(); }));
      },
      asio::use_awaitable);
  co_return std::move(*call->result);
}

}  // namespace tarno::desktop
