// Feeds arbitrary bytes to the reader of the Station runtime's own configuration file (the one
// `tarno-station --config FILE` reads). It must refuse with a sentence naming the file, or give
// a configuration whose texts and lists the input holds: nothing read is larger than the input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/config/config_file.hpp"

namespace {

std::size_t text_bytes(const std::vector<std::string>& texts) {
  std::size_t total = texts.size();
  for (const auto& text : texts) total += text.size();
  return total;
}

std::size_t path_bytes(const std::vector<std::filesystem::path>& paths) {
  std::size_t total = paths.size();
  for (const auto& path : paths) total += path.native().size();
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = tarno::chat_runner::parse_config_file(text);
  if (!config) {
    const auto& message = config.error().message;
    if (!message.starts_with("configuration file: ") &&
        message != "the configuration file is not a JSON object")
      __builtin_trap();
    return 0;
  }
  std::size_t bytes = config->tunnel_url.size() + config->state_path.native().size() +
                      config->install_token.value_or("").size() + config->platform.size() +
                      path_bytes(config->workspace_roots) + text_bytes(config->allowed_tools);
  // "platform" is "linux" when the file leaves it out.
  if (bytes > size + 5) __builtin_trap();
  if (const auto& v2 = config->station_v2) {
    if (v2->chambers.size() > size) __builtin_trap();
    for (const auto& chamber : v2->chambers)
      bytes += path_bytes(chamber.roots) + text_bytes(chamber.allowed_tools);
    if (bytes > size + 5) __builtin_trap();
  }
  return 0;
}
