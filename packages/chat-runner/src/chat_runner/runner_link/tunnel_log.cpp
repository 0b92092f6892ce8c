/*
 * Builds the tunnel's logger on first use; the function-local static makes that happen once, even
 * with several threads, and keeps the reference valid.
 */
#include "chat_runner/runner_link/tunnel_log.hpp"

#include <spdlog/spdlog.h>

#include "chat_runner/named_logger.hpp"

namespace tarno::chat_runner::runner_link {

std::shared_ptr<spdlog::logger> tunnel_logger() {
  static const std::shared_ptr<spdlog::logger> logger =
      named_logger("tarno_chat_runner::tunnel");
  return logger;
}

spdlog::logger& tunnel_log() { return *tunnel_logger(); }

}  // namespace tarno::chat_runner::runner_link
