#pragma once

// The one entry of the Station runtime. The supervisor's Station thread (and the developer
// command "tarno-station") blocks on it; it returns success once the token is cancelled, or an
// error when the runtime cannot go on.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/runner_error.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner {

boost::asio::awaitable<std::expected<void, RunnerError>> run_until_cancelled(
    RunnerConfig config, std::shared_ptr<const policy::ApprovalSink> approvals,
    runtime::CancellationToken cancel);

// The process-wide TLS setup, done once before the first connection; harmless to repeat.
void install_crypto_provider();

}  // namespace tarno::chat_runner
