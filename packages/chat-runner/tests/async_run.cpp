/*
 * Finds living processes by a marker string in their environment, read from /proc, and can wait a
 * limited time for them to disappear.
 */
#include "async_run.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tarno::chat_runner::testing {

int processes_marked(const std::string& marker) {
  int found = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    // Only the folders with all-digit names in /proc stand for processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    // If the process has ended meanwhile or its environment may not be read, the text stays empty
    // and the process is not counted.
    const std::string text((std::istreambuf_iterator<char>(environ)), {});
    if (text.find(marker) != std::string::npos) ++found;
  }
  return found;
}

int marked_after_settling(const std::string& marker) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int left = processes_marked(marker);
  while (left > 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = processes_marked(marker);
  }
  return left;
}

}  // namespace tarno::chat_runner::testing
