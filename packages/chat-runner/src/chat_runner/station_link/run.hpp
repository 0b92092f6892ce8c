#pragma once

// The protocol-2 half of the runtime's entry: the long-lived local state, built once per start
// in a fixed order, and the reconnect loop that runs one connection attempt at a time with a
// back-off wait between attempts until it is cancelled or an attempt fails fatally.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/link/backoff.hpp"
#include "chat_runner/link/connection_outcome.hpp"
#include "chat_runner/runner_error.hpp"
#include "chat_runner/station_link/tunnel_settings.hpp"
#include "chat_runner/station_requests/connection_context.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::station_link {

inline constexpr std::string_view kFatalStop =
    "Station protocol v2 stopped after a fatal identity or trust failure";

// Token store, device identity, recovery vault, terminal-result cache, local data capsule,
// artifact store, runtime state, recovery executor, in that order; the first error ends it
// unchanged. `config.station_v2` must be present.
std::expected<station_requests::ConnectionContext, RunnerError> build_connection_context(
    const RunnerConfig& config, std::shared_ptr<policy::PolicyMirror> policy,
    std::shared_ptr<const policy::ApprovalSink> approvals);

// Success once the token is cancelled; an error on a construction failure or a Fatal attempt.
boost::asio::awaitable<std::expected<void, RunnerError>> run(
    RunnerConfig config, std::shared_ptr<policy::PolicyMirror> policy,
    std::shared_ptr<const policy::ApprovalSink> approvals, runtime::CancellationToken cancel,
    TunnelSettings settings);

}  // namespace tarno::chat_runner::station_link
