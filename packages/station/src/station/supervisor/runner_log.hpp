#pragma once

// The supervisor's logger, "tarno_chat::runner". It writes to the sinks of spdlog's default
// logger as they were when it was first used.

namespace spdlog {
class logger;
}

namespace tarno::station {

spdlog::logger& runner_log();

}  // namespace tarno::station
