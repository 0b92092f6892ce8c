#include "desktop/entry/log_output.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <memory>

namespace tarno::desktop::entry {

bool log_lines_coloured(const char* no_color) {
  return no_color == nullptr || *no_color == '\0';
}

void install_log_output() {
  try {
    const auto mode = log_lines_coloured(std::getenv("NO_COLOR")) ? spdlog::color_mode::always
                                                                  : spdlog::color_mode::never;
    auto logger = std::make_shared<spdlog::logger>(
        "tarno_chat", std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode));
    logger->set_level(spdlog::level::info);
    // Loggers of the libraries made from now on copy these sinks and this level.
    spdlog::set_default_logger(std::move(logger));
  } catch (const spdlog::spdlog_ex&) {
    // Without log output the program still works.
  }
}

}  // namespace tarno::desktop::entry
