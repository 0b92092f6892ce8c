/*
 * Provides one named logger for the tunnel, built on first use and then shared by later callers.
 */
#include "chat_runner/tunnel_v2/tunnel_log.hpp"

#include <spdlog/spdlog.h>

namespace tarno::chat_runner::tunnel_v2 {

std::shared_ptr<spdlog::logger> tunnel_logger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    constexpr auto kName = "tarno_chat_runner::tunnel_v2";
    // A logger already registered under this name is used as it is, since spdlog throws when a
    // name is registered twice.
    if (auto existing = spdlog::get(kName)) return existing;
    const auto fallback = spdlog::default_logger();
    auto made = std::make_shared<spdlog::logger>(kName, fallback->sinks().begin(),
                                                 fallback->sinks().end());
    made->set_level(fallback->level());
    spdlog::register_logger(made);
    return made;
  }();
  return logger;
}

spdlog::logger& tunnel_log() { return *tunnel_logger(); }

}  // namespace tarno::chat_runner::tunnel_v2
