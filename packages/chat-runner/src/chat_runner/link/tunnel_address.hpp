#pragma once

// Whether the configured tunnel address can ever be opened: "wss:", or plain "ws:" to a
// loopback address only. Any other address is a configuration error, reported once: no attempt
// could succeed, so none is retried.

#include <expected>
#include <string_view>

#include "chat_runner/runner_error.hpp"

namespace tarno::chat_runner {

std::expected<void, RunnerError> check_tunnel_address(std::string_view url);

}  // namespace tarno::chat_runner
