#pragma once

// The runner tunnel's logger, "tarno_chat_runner::tunnel". It writes to the sinks of spdlog's
// default logger as they were when it was first used.

#include <memory>

namespace spdlog {
class logger;
}

namespace tarno::chat_runner::runner_link {

spdlog::logger& tunnel_log();
std::shared_ptr<spdlog::logger> tunnel_logger();

}  // namespace tarno::chat_runner::runner_link
