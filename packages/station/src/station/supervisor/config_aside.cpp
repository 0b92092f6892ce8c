// A configuration file that cannot be read is the owner's: it is moved aside, never replaced by
// a new setup or deleted, and only on the owner's request.
#include "station/config/config_file.hpp"
#include "station/supervisor/session_bound_calls.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {

namespace fs = std::filesystem;

std::optional<fs::path> StationSupervisor::config_folder() const {
  return shared_->hooks.config_folder();
}

boost::asio::awaitable<std::expected<fs::path, RunnerError>> StationSupervisor::move_config_aside()
    const {
  return [](StationSupervisor self,
            std::uint64_t id) -> boost::asio::awaitable<std::expected<fs::path, RunnerError>> {
    co_return co_await self.move_config_aside_in_session(id);
  }(*this, current_session());
}

boost::asio::awaitable<std::expected<fs::path, RunnerError>>
StationSupervisor::move_config_aside_in_session(std::uint64_t session_id) const {
  const auto shared = shared_;
  auto held = co_await hold_lifecycle(shared, session_id);
  if (!held) co_return std::unexpected(std::move(held.error()));
  const auto folder = shared->hooks.config_folder();
  if (!folder) co_return std::unexpected(RunnerError{kNoConfigDir});
  if (load_config(*folder))
    co_return std::unexpected(
        RunnerError{"the Station settings file can be read; nothing was moved"});
  // Whatever runs was started from the file before it became unreadable.
  if (auto stopped = co_await stop_locked(); !stopped)
    co_return std::unexpected(std::move(stopped.error()));
  co_return station::move_config_aside(*folder);
}

}  // namespace tarno::station
