#include "chat_runner/link/tunnel_address.hpp"

#include <string>

#include "runtime/websocket_url.hpp"

namespace tarno::chat_runner {

std::expected<void, RunnerError> check_tunnel_address(std::string_view url) {
  const auto parsed = runtime::parse_websocket_url(url);
  if (parsed) return {};
  return std::unexpected(RunnerError{
      "Station tunnel address refused: " + parsed.error() +
      ". The address must be wss: (or ws: to a loopback address such as 127.0.0.1); change the "
      "configuration and start the Station again"});
}

}  // namespace tarno::chat_runner
