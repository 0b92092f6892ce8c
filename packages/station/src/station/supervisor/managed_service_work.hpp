#pragma once

// What the supervisor's managed-service operations share: the service-manager work on a
// blocking worker, and the availability revision's checked increase. Only the supervisor's own
// files include this.

#include <cstdint>
#include <expected>
#include <string_view>

#include "station/config/local_config.hpp"
#include "station/managed_service/native_service.hpp"
#include "station/supervisor/supervisor_hooks.hpp"

namespace tarno::station {

using NativeServiceCall =
    std::expected<managed_service::ManagedServiceSnapshot, managed_service::ManagedServiceError> (
        *)(const LocalConfig&, const managed_service::ServiceEnvironment&);

// Runs `call` with `config` and the hooks' service environment on a blocking worker. A failed
// call is its display text; a worker that fails is `join_context` with its cause.
Outcome<managed_service::ManagedServiceSnapshot> run_service_work(const SupervisorHooks& hooks,
                                                                  NativeServiceCall call,
                                                                  LocalConfig config,
                                                                  std::string_view join_context);

// revision + by, or "Station availability revision is exhausted".
std::expected<std::uint64_t, RunnerError> raised_revision(std::uint64_t revision,
                                                          std::uint64_t by);

}  // namespace tarno::station
