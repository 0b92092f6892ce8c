#pragma once

// The local test service shared by the tests of one process, and a way to wait for a call.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <utility>

#include "api/transport.hpp"
#include "test_service/service.hpp"

namespace tarno::api::testing {

// Started once; the process-wide transport points at it with a one-second stall time-out.
test_service::Service& service();

// Starts a call with a completion and waits for its result.
template <class T, class Start>
CallResult<T> await(Start&& start) {
  std::promise<CallResult<T>> promise;
  auto future = promise.get_future();
  start([&promise](CallResult<T> result) { promise.set_value(std::move(result)); });
  // A guard against a hung test, not a timing check.
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the call never completed";
    std::abort();
  }
  return future.get();
}

}  // namespace tarno::api::testing
