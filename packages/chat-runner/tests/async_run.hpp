#pragma once

// Runs one root task on a fresh asynchronous runtime and returns its result, and finds the
// processes a test marked, so that a test can tell whether any of them outlived its run.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "runtime/runtime.hpp"

namespace tarno::chat_runner::testing {

template <class T>
T run_async(boost::asio::awaitable<T> root, unsigned threads = 2) {
  runtime::Runtime runtime(threads);
  return runtime.block_on(std::move(root));
}

// Living processes (zombies have no environment left) whose environment holds `marker`.
int processes_marked(const std::string& marker);

// Polls until no marked process is left or five seconds have passed; the count left.
int marked_after_settling(const std::string& marker);

}  // namespace tarno::chat_runner::testing
