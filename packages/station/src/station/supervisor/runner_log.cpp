#include "station/supervisor/runner_log.hpp"

#include <spdlog/spdlog.h>

namespace tarno::station {

spdlog::logger& runner_log() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    constexpr auto kName = "tarno_chat::runner";
    if (auto existing = spdlog::get(kName)) return existing;
    const auto fallback = spdlog::default_logger();
    auto made =
        std::make_shared<spdlog::logger>(kName, fallback->sinks().begin(), fallback->sinks().end());
    made->set_level(fallback->level());
    spdlog::register_logger(made);
    return made;
  }();
  return *logger;
}

}  // namespace tarno::station
