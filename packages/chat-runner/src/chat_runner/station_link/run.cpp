/*
 * Checks the configuration, builds the local state once, then makes connection attempts one after
 * another. Every attempt borrows the same context, so the runtime state, caches and vault carry
 * over from one connection to the next. Each outcome either ends the loop or feeds the attempt
 * counter that sets the next wait.
 */
#include "chat_runner/station_link/run.hpp"

#include <spdlog/spdlog.h>

#include "chat_runner/artifacts/artifact_store.hpp"
#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/link/tunnel_address.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/recovery_executor/recovery_executor.hpp"
#include "chat_runner/station_link/connect.hpp"
#include "chat_runner/station_requests/recovery_review.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/station_state/terminal_result_cache.hpp"
#include "runtime/name_lookups.hpp"

namespace tarno::chat_runner::station_link {

using station_requests::ConnectionContext;
using station_requests::load_or_create_recovery_vault;
using station_requests::LocalDurability;
using station_requests::tunnel_log;
namespace asio = boost::asio;

std::expected<ConnectionContext, RunnerError> build_connection_context(
    const RunnerConfig& config, std::shared_ptr<policy::PolicyMirror> policy,
    std::shared_ptr<const policy::ApprovalSink> approvals) {
  std::shared_ptr<const RunnerTokenStore> store = config.token_store;
  // The fallback keeps its tokens under the state path. Whichever store is chosen serves the
  // identity, vault, capsule and runtime below, and later the context.
  if (!store) store = std::make_shared<FileTokenStore>(config.state_path);

  auto identity = StationDeviceIdentity::load_or_create(*store);
  if (!identity) return std::unexpected(std::move(identity.error()));
  auto shared_identity = std::make_shared<const StationDeviceIdentity>(std::move(*identity));

  auto opened_vault = load_or_create_recovery_vault(*store, config.state_path);
  if (!opened_vault) return std::unexpected(std::move(opened_vault.error()));
  // One vault instance is shared by the durability state, the runtime and the recovery executor,
  // so all three work on the same object.
  const auto vault = std::make_shared<recovery::LocalRecoveryVault>(std::move(*opened_vault));

  auto cache = station_state::TerminalResultCache::load(config.state_path);
  if (!cache) return std::unexpected(std::move(cache.error()));

  auto capsule = local_data::LocalDataCapsule::load_or_create(*store, config.state_path);
  if (!capsule) return std::unexpected(std::move(capsule.error()));

  // Filled only after the cache and the capsule have both loaded, so an early return never leaves
  // a half-filled durability object behind.
  auto durability = std::make_shared<LocalDurability>();
  durability->terminal_results =
      std::make_shared<station_state::TerminalResultCache>(std::move(*cache));
  durability->local_data = std::shared_ptr<local_data::LocalDataCapsule>(std::move(*capsule));
  durability->artifacts = std::make_shared<artifacts::ArtifactStore>(
      artifacts::ArtifactStore::beside(config.state_path));
  durability->recovery_vault = vault;

  // Dereferences station_v2 without a check of its own; run tests it before calling here.
  auto runtime = station_state::StationRuntimeV2::create(
      *config.station_v2, *store, config.sandbox_enabled, config.sandbox, vault);
  if (!runtime) return std::unexpected(std::move(runtime.error()));
  std::shared_ptr<station_state::StationRuntimeV2> shared_runtime(std::move(*runtime));

  // Must come before the context is filled: the moves below empty shared_runtime and
  // shared_identity, and this call reads through both.
  auto executor = recovery_executor::RecoveryExecutor::create(
      shared_runtime->station_id(), shared_runtime->recovery_workspaces(), vault, shared_identity);

  ConnectionContext context;
  context.runtime = std::move(shared_runtime);
  context.policy = std::move(policy);
  // The store is given away only here, because the steps above borrow it by reference.
  context.token_store = std::move(store);
  context.identity = std::move(shared_identity);
  context.durability = std::move(durability);
  context.recovery_executor = std::move(executor);
  context.approvals = std::move(approvals);
  context.name_lookups = std::make_shared<runtime::NameLookups>();
  return context;
}

asio::awaitable<std::expected<void, RunnerError>> run(
    RunnerConfig config, std::shared_ptr<policy::PolicyMirror> policy,
    std::shared_ptr<const policy::ApprovalSink> approvals, runtime::CancellationToken cancel,
    TunnelSettings settings) {
  // Tested first, since building the context dereferences this optional. The caller gets the same
  // text as after a Fatal attempt.
  if (!config.station_v2) co_return std::unexpected(RunnerError{std::string(kFatalStop)});
  // No attempt could ever open an address the client refuses. The error is the run's own
  // result, which its caller reports (the Station's status, the program's last words): it is
  // not logged here as well.
  if (auto address = check_tunnel_address(config.tunnel_url); !address)
    co_return std::unexpected(std::move(address.error()));
  // Built outside the loop and kept in this coroutine's frame, so the reference passed to
  // connect_once stays valid for every attempt. A failure here is returned at once and not
  // retried.
  auto context = build_connection_context(config, std::move(policy), std::move(approvals));
  if (!context) co_return std::unexpected(std::move(context.error()));

  std::uint32_t attempt = 0;
  while (true) {
    const auto outcome = co_await connect_once(config, *context, cancel, settings);
    // Cancellation is the normal way to stop, so it counts as success, here and when it cuts the
    // wait short.
    if (outcome == ConnectionOutcome::Cancelled) co_return std::expected<void, RunnerError>();
    if (outcome == ConnectionOutcome::Fatal)
      co_return std::unexpected(RunnerError{std::string(kFatalStop)});
    // The counter is updated from the outcome before the delay is computed, so the wait already
    // reflects the attempt that just ended.
    attempt = next_attempt(attempt, outcome);
    if (!co_await wait_for_reconnect(backoff_delay(attempt), cancel))
      co_return std::expected<void, RunnerError>();
  }
}

}  // namespace tarno::chat_runner::station_link
