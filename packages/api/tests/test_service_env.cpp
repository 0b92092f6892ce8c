/*
 * Starts one local test service on first use, points the process-wide transport at it and returns
 * that same service from then on. Both steps run under one `call_once`, so concurrent callers wait
 * for both.
 */
#include "test_service_env.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace tarno::api::testing {

test_service::Service& service() {
  static std::once_flag once;
  static std::unique_ptr<test_service::Service> shared;
  std::call_once(once, [] {
    // The tests read the requests it was sent.
    auto started = test_service::Service::start({.record_requests = true});
    if (!started) {
      ADD_FAILURE() << started.error();
      // Returning instead would leave `shared` null for the dereference below.
      std::abort();
    }
    shared = std::move(*started);
    auto configured = configure_transport(TransportSettings{
        .origin = shared->origin(),
        .connect_timeout = std::chrono::seconds(5),
        .stall_timeout = std::chrono::seconds(1),
    });
    if (!configured) {
      ADD_FAILURE() << configured.error();
      std::abort();
    }
  });
  return *shared;
}

}  // namespace tarno::api::testing
