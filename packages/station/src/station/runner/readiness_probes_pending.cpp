// Placeholder until the browser and window probes are wired.
#include "station/runner/readiness_probes.hpp"

namespace tarno::station {

boost::asio::awaitable<std::expected<chat_runner::providers::LocalCapabilityHealth, chat_runner::RunnerError>>
local_capability_health(std::vector<std::string>) {
  co_return std::unexpected(chat_runner::RunnerError{"local capability probes are not built yet"});
}

}  // namespace tarno::station
