/*
 * Builds the application's logger on the first call and hands out that same object afterwards.
 */
#include "desktop/shell/app_log.hpp"

#include <spdlog/spdlog.h>

#include "chat_runner/named_logger.hpp"

namespace tarno::desktop::shell {

spdlog::logger& app_log() {
  static const std::shared_ptr<spdlog::logger> logger = chat_runner::named_logger("tarno_chat");
  return *logger;
}

}  // namespace tarno::desktop::shell
