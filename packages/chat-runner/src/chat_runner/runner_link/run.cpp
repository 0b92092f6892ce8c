/*
 * Runs the tunnel until it is cancelled or cannot go on. run_protocol_v1 passes its arguments to
 * run_v1, which builds the provider registry and the shared handles, and run_loop then makes one
 * attempt after another with a backoff between them. A stop by cancellation is a success; a
 * refused address, a registry that cannot be built and a fatal credential problem are the errors.
 */
#include "chat_runner/runner_link/run.hpp"

#include <spdlog/spdlog.h>

#include <utility>

#include "chat_runner/link/tunnel_address.hpp"
#include "chat_runner/providers/provider_registry.hpp"
#include "chat_runner/runner_link/backoff.hpp"
#include "chat_runner/runner_link/connect.hpp"
#include "chat_runner/runner_link/tunnel_log.hpp"
#include "chat_runner/runner_link/unsaved_token.hpp"
#include "chat_runner/tools/workspace.hpp"

namespace tarno::chat_runner::runner_link {
namespace {
namespace asio = boost::asio;

asio::awaitable<std::expected<void, RunnerError>> run_loop(RunnerConfig config,
                                                           SharedState handles,
                                                           runtime::CancellationToken cancel,
                                                           TunnelSettings settings) {
  tunnel_log().info("chat runner control tunnel starting; url={}", config.tunnel_url);
  // No attempt could ever open an address the client refuses. The error is the run's own
  // result, which its caller reports (the Station's status, the program's last words): it is
  // not logged here as well.
  if (auto address = check_tunnel_address(config.tunnel_url); !address)
    co_return std::unexpected(std::move(address.error()));
  // Lives outside the loop so that a token held by one attempt reaches the next. It ends with the
  // run.
  UnsavedRunnerToken unsaved;
  std::uint32_t attempt = 0;
  while (true) {
    const auto outcome = co_await connect_once(config, handles, unsaved, cancel, settings);
    if (outcome == ConnectionOutcome::Cancelled) {
      tunnel_log().info("chat runner control tunnel stopped");
      co_return std::expected<void, RunnerError>();
    }
    if (outcome == ConnectionOutcome::Fatal)
      co_return std::unexpected(RunnerError{std::string(kFatalCredentialError)});
    // Reached after SessionEnded or Failed. The count is advanced first, so the delay already
    // reflects this outcome.
    attempt = next_attempt(attempt, outcome);
    const auto delay = backoff_delay(attempt);
    tunnel_log().debug("chat runner reconnect backoff; delay_ms={}", delay.count());
    // False means that the token fired during the wait, which ends the run as successfully as a
    // cancelled attempt.
    if (!co_await wait_for_reconnect(delay, cancel)) {
      tunnel_log().info("chat runner control tunnel stopped during reconnect backoff");
      co_return std::expected<void, RunnerError>();
    }
  }
}

asio::awaitable<std::expected<void, RunnerError>> run_v1(
    RunnerConfig config, std::shared_ptr<policy::PolicyMirror> policy,
    std::shared_ptr<const policy::ApprovalSink> approvals, runtime::CancellationToken cancel,
    TunnelSettings settings) {
  // The registry is built before config is moved into run_loop, and the one instance serves every
  // attempt of the run.
  const auto workspace = tools::Workspace::open(config.workspace_roots);
  auto registry = providers::ProviderRegistry::for_protocol_v1(
      workspace, config.allowed_tools, config.sandbox_enabled, config.sandbox);
  if (!registry) co_return std::unexpected(RunnerError{registry.error().message()});
  SharedState handles{std::make_shared<const providers::ProviderRegistry>(std::move(*registry)),
                      std::move(policy), std::move(approvals)};
  co_return co_await run_loop(std::move(config), std::move(handles), std::move(cancel),
                              std::move(settings));
}

}  // namespace

// A plain function in front of the coroutine: g++ 12 destroys a class prvalue passed straight
// to a coroutine twice, and this is called with temporaries.
asio::awaitable<std::expected<void, RunnerError>> run_protocol_v1(
    RunnerConfig config, std::shared_ptr<policy::PolicyMirror> policy,
    std::shared_ptr<const policy::ApprovalSink> approvals, runtime::CancellationToken cancel,
    TunnelSettings settings) {
  // The arguments are moved into run_v1's parameters at the call, so the caller's own objects need
  // not outlive it.
  return run_v1(std::move(config), std::move(policy), std::move(approvals), std::move(cancel),
                std::move(settings));
}

}  // namespace tarno::chat_runner::runner_link
