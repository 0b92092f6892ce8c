#pragma once

// The desktop application's own log events, target "tarno_chat". It writes to the sinks of
// spdlog's default logger as they are when first used.

namespace spdlog {
class logger;
}

namespace tarno::desktop::shell {

spdlog::logger& app_log();

}  // namespace tarno::desktop::shell
