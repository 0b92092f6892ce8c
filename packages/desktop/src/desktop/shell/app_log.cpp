#include "desktop/shell/app_log.hpp"

#include <spdlog/spdlog.h>

namespace tarno::desktop::shell {

spdlog::logger& app_log() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    constexpr auto kName = "tarno_chat";
    if (auto existing = spdlog::get(kName)) return existing;
    const auto fallback = spdlog::default_logger();
    auto made =
        std::make_shared<spdlog::logger>(kName, fallback->sinks().begin(), fallback->sinks().end());
    made->set_level(fallback->level());
    try {
      spdlog::register_logger(made);
    } catch (const spdlog::spdlog_ex&) {
      // Registered meanwhile by another part of the program: use that one.
      if (auto existing = spdlog::get(kName)) return existing;
    }
    return made;
  }();
  return *logger;
}

}  // namespace tarno::desktop::shell
