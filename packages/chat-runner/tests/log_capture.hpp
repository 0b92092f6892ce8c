#pragma once

// Polling for a condition, and a logger's events as the test sees them.

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarno::chat_runner::testing {

// Polls `done` every 10 ms until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Collects the events of `logger` while it lives, each formatted with `pattern`; `level`
// lowers the logger's level so that the test sees those events too.
class LogCapture {
 public:
  LogCapture(std::shared_ptr<spdlog::logger> logger, const std::string& pattern,
             std::optional<spdlog::level::level_enum> level = std::nullopt)
      : logger_(std::move(logger)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
    sink_->set_pattern(pattern);
    if (level) logger_->set_level(*level);
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Events whose formatted text starts with `event`.
  std::size_t count(std::string_view event) const {
    std::size_t n = 0;
    for (const auto& line : sink_->last_formatted())
      if (line.starts_with(event)) ++n;
    return n;
  }
  bool wait_for(std::string_view event, std::size_t times = 1,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return eventually([&] { return count(event) >= times; }, limit);
  }
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tarno::chat_runner::testing
