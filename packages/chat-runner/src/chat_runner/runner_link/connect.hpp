#pragma once

// One connection attempt of the runner tunnel: open the WebSocket, present one bearer
// credential in the hello (the runner token, else the configured install token), act on the
// first answer and run the session. Every wait prefers the runtime's cancellation.

#include <boost/asio/awaitable.hpp>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/runner_link/connection_outcome.hpp"
#include "chat_runner/runner_link/shared_state.hpp"
#include "chat_runner/runner_link/tunnel_settings.hpp"
#include "chat_runner/runner_link/unsaved_token.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::runner_link {

// `handles`: the run's registry, policy mirror and approval sink. `unsaved`: a runner token
// that could not be stored on an earlier attempt of the same run; the attempt stores it first,
// presents it in place of the stored token, and holds a newly issued token whose store fails.
boost::asio::awaitable<ConnectionOutcome> connect_once(const RunnerConfig& config,
                                                       const SharedState& handles,
                                                       UnsavedRunnerToken& unsaved,
                                                       const runtime::CancellationToken& cancel,
                                                       const TunnelSettings& settings);

}  // namespace tarno::chat_runner::runner_link
