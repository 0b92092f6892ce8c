// Deactivation: the owner pauses this computer as a Station. Only `enabled` changes, so the
// reviewed setup stays and a later resume publishes Off rather than asking for a new review.
#include "station/config/config_file.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {

Outcome<StationStatus> StationSupervisor::deactivate() const {
  return [](StationSupervisor self, std::uint64_t id) -> Outcome<StationStatus> {
    co_return co_await self.deactivate_in_session(id);
  }(*this, current_session());
}

Outcome<StationStatus> StationSupervisor::deactivate_in_session(std::uint64_t session_id) const {
  const auto shared = shared_;
  auto held = co_await hold_lifecycle(shared, session_id);
  if (!held) co_return std::unexpected(std::move(held.error()));
  // Without a configuration folder there is nothing to store, but the runtime still stops; so
  // it does when the file cannot be read, and that failure is reported after the stop.
  std::optional<RunnerError> unreadable;
  if (const auto folder = shared->hooks.config_folder()) {
    auto loaded = load_config(*folder);
    if (!loaded) {
      unreadable = std::move(loaded.error());
    } else {
      LocalConfig config = std::move(*loaded);
      if (std::holds_alternative<LocalAvailability::ManagedService>(config.availability.value))
        co_return std::unexpected(
            RunnerError{"remove the managed Station service before pausing this Station"});
      config.version = kConfigVersion;
      config.enabled = false;
      if (auto saved = save_config(*folder, config); !saved)
        co_return std::unexpected(std::move(saved.error()));
    }
  }
  if (auto stopped = co_await stop_locked(); !stopped)
    co_return std::unexpected(std::move(stopped.error()));
  if (unreadable) co_return std::unexpected(std::move(*unreadable));
  if (auto live = still_live(*shared, session_id); !live)
    co_return std::unexpected(std::move(live.error()));
  const StationStatus off{};
  publish(off);
  co_return off;
}

}  // namespace tarno::station
