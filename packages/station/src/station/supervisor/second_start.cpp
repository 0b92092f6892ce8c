/*
 * Replaces a running Station runtime by stopping it, preparing from the reloaded configuration and
 * starting the result. It takes no lifecycle lock itself, so the caller must hold one throughout,
 * as resume does.
 */
#include "station/supervisor/second_start.hpp"

#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {

Outcome<StationStatus> start_again_from(const StationSupervisor& supervisor,
                                        StationServiceCalls& session,
                                        std::filesystem::path config_folder, LocalConfig reloaded,
                                        std::string account_user_id) {
  // A failed stop ends the operation here, so a second runtime is not started beside the first.
  if (auto stopped = co_await supervisor.stop_locked(); !stopped)
    co_return std::unexpected(std::move(stopped.error()));
  // The user id is passed without a move because start_locked still needs it below. If preparing
  // fails, the first runtime is already stopped and stays so.
  auto prepared = co_await supervisor.shared()->hooks.prepare(
      std::move(reloaded), session, std::move(config_folder), account_user_id);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  co_return co_await supervisor.start_locked(std::move(account_user_id), std::move(*prepared));
}

}  // namespace tarno::station
