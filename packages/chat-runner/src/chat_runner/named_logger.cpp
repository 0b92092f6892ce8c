#include "chat_runner/named_logger.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

namespace tarno::chat_runner {

std::shared_ptr<spdlog::logger> named_logger(std::string_view name) {
  // Two first users at once must not both register the name.
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  const std::string key(name);
  if (auto existing = spdlog::get(key)) return existing;
  const auto fallback = spdlog::default_logger();
  auto made =
      std::make_shared<spdlog::logger>(key, fallback->sinks().begin(), fallback->sinks().end());
  made->set_level(fallback->level());
  spdlog::register_logger(made);
  return made;
}

}  // namespace tarno::chat_runner
