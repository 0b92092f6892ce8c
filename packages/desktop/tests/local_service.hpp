#pragma once

// The local service, started once per test program; the process-wide transport points at it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "api/transport.hpp"
#include "test_service/service.hpp"

namespace tarno::desktop::testing {

inline test_service::Service& local_service() {
  static std::once_flag once;
  static std::unique_ptr<test_service::Service> shared;
  std::call_once(once, [] {
    // The tests read the requests it was sent.
    auto started = test_service::Service::start({.record_requests = true});
    if (!started) {
      ADD_FAILURE() << started.error();
      std::abort();
    }
    shared = std::move(*started);
    auto configured = api::configure_transport({.origin = shared->origin(),
                                                .connect_timeout = std::chrono::seconds(5),
                                                .stall_timeout = std::chrono::seconds(10)});
    if (!configured) {
      ADD_FAILURE() << configured.error();
      std::abort();
    }
  });
  return *shared;
}

}  // namespace tarno::desktop::testing
