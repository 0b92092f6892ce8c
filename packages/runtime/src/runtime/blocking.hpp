#pragma once

// Blocking work (file access, waiting for the owner, probes) runs on a process-wide pool of
// threads that grows when every thread is busy, so it never holds up the asynchronous tasks.
// The awaiting task resumes on its own executor, once the work has returned: the work cannot
// be abandoned, but stoppable work is asked to end early when its await is cancelled.

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/channel.hpp"

namespace tarno::runtime {

// The pool's threads: how many it has, and how many of them run work now.
struct BlockingPoolLoad {
  int threads = 0;
  int busy = 0;
};
BlockingPoolLoad blocking_pool_load();

namespace detail {
// With `stop`, a cancellation of the await requests a stop through it. (A pointer: an object
// with a destructor passed in an awaited expression is not safe with this compiler.)
boost::asio::awaitable<void> run_blocking(std::move_only_function<void()> work,
                                          const std::stop_source* stop = nullptr);
// Hands `job` to the pool; nothing of it comes back to the caller's executor.
void submit_blocking(std::move_only_function<void()> job);

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> spawn(F work,
                                                      std::optional<std::stop_source> stop) {
  using R = std::invoke_result_t<F>;
  std::exception_ptr error;
  if constexpr (std::is_void_v<R>) {
    co_await run_blocking(
        [&] {
          try {
            work();
          } catch (...) {
            error = std::current_exception();
          }
        },
        stop ? &*stop : nullptr);
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    co_await run_blocking(
        [&] {
          try {
            result.emplace(work());
          } catch (...) {
            error = std::current_exception();
          }
        },
        stop ? &*stop : nullptr);
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
  }
}
}  // namespace detail

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> spawn_blocking(F work) {
  return detail::spawn(std::move(work), std::nullopt);
}

// The same for work that can end early: when the awaiting operation is cancelled (it lost a
// race, its deadline passed), a stop is requested through `stop`, whose token the work checks.
// The awaiting task still resumes only once the work has returned.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> spawn_blocking(F work, std::stop_source stop) {
  return detail::spawn(std::move(work), std::optional<std::stop_source>(std::move(stop)));
}

// Like spawn_blocking, except that the awaiting task can be aborted while the work runs (a
// session that ends must not wait for an owner who is still deciding): the work then goes on
// to its end on the pool and its result is dropped there. The work must own all it uses.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> spawn_blocking_detached(F work) {
  using R = std::invoke_result_t<F>;
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using Outcome = std::variant<Value, std::exception_ptr>;
  auto channel = make_channel<Outcome>(1);
  detail::submit_blocking([work = std::move(work), done = std::move(channel.first)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        (void)done.try_send(Outcome(std::in_place_index<0>));
      } else {
        (void)done.try_send(Outcome(std::in_place_index<0>, work()));
      }
    } catch (...) {
      (void)done.try_send(Outcome(std::in_place_index<1>, std::current_exception()));
    }
  });
  auto outcome = co_await channel.second.receive();
  if (!outcome) throw std::runtime_error("blocking job ended without an answer");
  if (outcome->index() == 1) std::rethrow_exception(std::get<1>(*outcome));
  if constexpr (!std::is_void_v<R>) co_return std::move(std::get<0>(*outcome));
}

}  // namespace tarno::runtime
