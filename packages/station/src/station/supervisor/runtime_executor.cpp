/*
 * Builds an asynchronous runtime, installs the crypto provider and then blocks the calling thread
 * on the runner until it ends. Only a failure to build the runtime is caught here; the runner's
 * own result is returned as it is.
 */
#include "station/supervisor/runtime_executor.hpp"

#include <exception>
#include <optional>

#include "chat_runner/entry/run_until_cancelled.hpp"
#include "runtime/runtime.hpp"
#include "station/error_chain.hpp"

namespace tarno::station {

std::expected<void, RunnerError> ProductionStationRuntime::run(chat_runner::RunnerConfig config,
                                                               runtime::CancellationToken cancel) {
  // The optional lets construction sit inside the try block while the runtime outlives it. It is
  // destroyed on return, after block_on has finished.
  std::optional<runtime::Runtime> station_runtime;
  try {
    station_runtime.emplace();
  } catch (const std::exception& error) {
    return std::unexpected(with_cause("build Station runtime", error.what()));
  }
  chat_runner::install_crypto_provider();
  return station_runtime->block_on(
      chat_runner::run_until_cancelled(std::move(config), approvals_, std::move(cancel)));
}

}  // namespace tarno::station
