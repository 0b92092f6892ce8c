#pragma once

// Blocking work (file access, waiting for the owner, probes) runs on a process-wide pool of
// threads that grows when every thread is busy, so it never holds up the asynchronous tasks.
// The awaiting task resumes on its own executor. The work itself cannot be cancelled.

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarno::runtime {

namespace detail {
boost::asio::awaitable<void> run_blocking(std::move_only_function<void()> work);
}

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

}  // namespace tarno::runtime
