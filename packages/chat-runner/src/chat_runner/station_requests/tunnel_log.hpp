#pragma once

// The protocol-2 tunnel's logger, "tarno_chat_runner::tunnel_v2". It writes to the sinks of
// spdlog's default logger as they were when it was first used.

#include <memory>

namespace spdlog {
class logger;
}

namespace tarno::chat_runner::station_requests {

spdlog::logger& tunnel_log();
std::shared_ptr<spdlog::logger> tunnel_logger();

}  // namespace tarno::chat_runner::station_requests
