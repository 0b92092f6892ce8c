#pragma once

// Races an operation against a cancellation token: when the token fires first, the operation is
// cancelled (Asio per-operation cancellation) and there is no answer.

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/cancellation.hpp"

namespace tarno::runtime {

// The operation's answer, or none when `token` fired first. An operation without an answer
// gives true when it ended first.
template <class T>
boost::asio::awaitable<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>>
unless_cancelled(CancellationToken token, boost::asio::awaitable<T> op) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto raced = co_await (token.cancelled() || std::move(op));
  if constexpr (std::is_void_v<T>) {
    co_return raced.index() == 1;
  } else {
    if (raced.index() == 0) co_return std::nullopt;
    co_return std::move(std::get<1>(raced));
  }
}

}  // namespace tarno::runtime
