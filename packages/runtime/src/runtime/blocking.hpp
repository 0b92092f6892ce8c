#pragma once

// Blocking work (file access, waiting for the owner, probes) runs on a process-wide pool of
// threads that grows when every thread is busy, so it never holds up the asynchronous tasks.
// The awaiting task resumes on its own executor. The work itself cannot be cancelled.

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/channel.hpp"

namespace tarno::runtime {

namespace detail {
boost::asio::awaitable<void> run_blocking(std::move_only_function<void()> work);
// Hands `job` to the pool; nothing of it comes back to the caller's executor.
void submit_blocking(std::move_only_function<void()> job);
}  // namespace detail

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> spawn_blocking(F work) {
  using R = std::invoke_result_t<F>;
  std::exception_ptr error;
  if constexpr (std::is_void_v<R>) {
    co_await detail::run_blocking([&] {
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    co_await detail::run_blocking([&] {
      try {
        result.emplace(work());
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
  }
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
