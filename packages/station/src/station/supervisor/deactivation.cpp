// Deactivation: the owner pauses this computer as a Station. Only `enabled` changes, so the
// reviewed setup stays and a later resume publishes Off rather than asking for a new review.
#include "station/config/config_file.hpp"
#include "station/error_chain.hpp"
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
  // it does when the file cannot be read or the pause cannot be saved, and that failure is
  // reported after the stop: the owner asked for the Station to stop.
  std::optional<RunnerError> not_stored;
  if (const auto folder = shared->hooks.config_folder()) {
    auto loaded = load_config(*folder);
    if (!loaded) {
      not_stored = std::move(loaded.error());
    } else {
      LocalConfig config = std::move(*loaded);
      if (std::holds_alternative<LocalAvailability::ManagedService>(config.availability.value))
        co_return std::unexpected(
            RunnerError{"remove the managed Station service before pausing this Station"});
      config.version = kConfigVersion;
      config.enabled = false;
      // Still enabled in the file, the Station would start again at the next sign-in.
      if (auto saved = save_config(*folder, config); !saved)
        not_stored =
            with_cause("the Station stopped, but the pause was not saved", saved.error().message);
    }
  }
  if (auto stopped = co_await stop_locked(); !stopped)
    co_return std::unexpected(std::move(stopped.error()));
  if (not_stored) co_return std::unexpected(std::move(*not_stored));
  if (auto live = still_live(*shared, session_id); !live)
    co_return std::unexpected(std::move(live.error()));
  const StationStatus off{};
  publish(off);
  co_return off;
}

}  // namespace tarno::station
