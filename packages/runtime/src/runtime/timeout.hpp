#pragma once

// Bounds an operation by a time limit: when the limit passes first, the operation is cancelled
// (Asio per-operation cancellation) and the result is TimedOut.

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <expected>
#include <type_traits>
#include <variant>

#include "runtime/time.hpp"

namespace tarno::runtime {

struct TimedOut {
  friend bool operator==(TimedOut, TimedOut) = default;
};

template <class T>
boost::asio::awaitable<std::expected<T, TimedOut>> with_timeout(Clock::duration limit,
                                                                boost::asio::awaitable<T> op) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto result = co_await (std::move(op) || sleep_for(limit));
  if constexpr (std::is_void_v<T>) {
    if (result.index() == 0) co_return std::expected<void, TimedOut>();
  } else {
    if (result.index() == 0) co_return std::move(std::get<0>(result));
  }
  co_return std::unexpected(TimedOut{});
}

}  // namespace tarno::runtime
