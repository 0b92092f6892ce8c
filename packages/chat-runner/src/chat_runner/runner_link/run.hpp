#pragma once

// The older runner tunnel (protocol 1), the whole life of the link: connection attempts one
// after another with a jittered back-off between them, until the runtime's token is cancelled
// or a credential problem makes further attempts pointless. The runtime entry runs it when its
// configuration has no protocol-2 section.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/runner_error.hpp"
#include "chat_runner/runner_link/tunnel_settings.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::runner_link {

inline constexpr std::string_view kFatalCredentialError =
    "chat runner tunnel stopped: fatal credential problem (fix the token / install token and "
    "restart)";

// The protocol-1 branch of the runtime entry: the provider registry over `workspace_roots` and
// `allowed_tools` (a registry that cannot be built ends it with the provider's error), then the
// attempts. Success once `cancel` fired; otherwise the error kFatalCredentialError. `policy` is
// the entry's mirror over the same roots and tools; the registry, the mirror (with the last
// policy received) and the approvals serve every session of the run.
boost::asio::awaitable<std::expected<void, RunnerError>> run_protocol_v1(
    RunnerConfig config, std::shared_ptr<policy::PolicyMirror> policy,
    std::shared_ptr<const policy::ApprovalSink> approvals, runtime::CancellationToken cancel,
    TunnelSettings settings = TunnelSettings());

}  // namespace tarno::chat_runner::runner_link
