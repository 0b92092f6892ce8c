/*
 * Creates the named logger on the first call and keeps it in a static shared pointer, so the
 * returned reference stays valid between calls.
 */
#include "station/supervisor/runner_log.hpp"

#include <spdlog/spdlog.h>

#include "chat_runner/named_logger.hpp"

namespace tarno::station {

spdlog::logger& runner_log() {
  static const std::shared_ptr<spdlog::logger> logger =
      chat_runner::named_logger("tarno_chat::runner");
  return *logger;
}

}  // namespace tarno::station
