#pragma once

// Runs one root task on a fresh runtime and returns its result.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <utility>

#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"

namespace tarno::runtime::testing {

namespace asio = boost::asio;
using namespace std::chrono_literals;

template <class T>
T run(asio::awaitable<T> root, unsigned threads = 2) {
  Runtime runtime(threads);
  return runtime.block_on(std::move(root));
}

// Starts `task` beside the caller on the caller's executor.
inline asio::awaitable<void> start(asio::awaitable<void> task) {
  asio::co_spawn(co_await asio::this_coro::executor, std::move(task), asio::detached);
}

// Waits for every task of the set to end by itself.
inline asio::awaitable<void> join_all(TaskSet& tasks) {
  for (auto exit = co_await tasks.join_next(); exit; exit = co_await tasks.join_next()) {
  }
}

}  // namespace tarno::runtime::testing
