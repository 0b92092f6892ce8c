// Placeholder until the synchronisation passes are built.
#include "station/sync/availability_sync.hpp"
#include "station/sync/control_plane_sync.hpp"

namespace tarno::station {

// Fails on every call without using its arguments, so a caller gets an error and cannot take the
// pass for done.
boost::asio::awaitable<std::expected<void, chat_runner::RunnerError>> synchronize_station_control_plane(
    StationControlPlaneCalls&, LocalConfig) {
  co_return std::unexpected(chat_runner::RunnerError{"Station synchronisation is not built yet"});
}

// Reports the same error; being a coroutine, it delivers it through the awaited result, not by
// throwing.
boost::asio::awaitable<std::expected<void, chat_runner::RunnerError>> synchronize_station_availability(
    StationControlPlaneCalls&, std::string, LocalConfig) {
  co_return std::unexpected(chat_runner::RunnerError{"Station synchronisation is not built yet"});
}

}  // namespace tarno::station
