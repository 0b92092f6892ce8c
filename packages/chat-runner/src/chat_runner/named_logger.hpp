#pragma once

// A logger of its own name for one part of the runtime, so that its events can be told apart
// and filtered. It writes to the sinks of spdlog's default logger as they were when it was
// first asked for.

#include <memory>
#include <string_view>

namespace spdlog {
class logger;
}

namespace tarno::chat_runner {

// The logger registered under `name`, made and registered on first use.
std::shared_ptr<spdlog::logger> named_logger(std::string_view name);

}  // namespace tarno::chat_runner
