#include "station/config/config_file.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>

#include "chat_runner/credentials/private_file.hpp"
#include "json/read.hpp"
#include "json/white_space.hpp"
#include "json/write.hpp"
#include "station/error_chain.hpp"

namespace tarno::station {
namespace {

namespace fs = std::filesystem;

// What the file holds: nothing (none), or a parsed record, or the reason it cannot be used.
std::expected<std::optional<LocalConfig>, RunnerError> read_config_file(const fs::path& path) {
  auto bytes = chat_runner::read_private_file(path, kMaxConfigFileBytes);
  if (!bytes) return std::unexpected(with_cause("read " + path.string(), bytes.error().message));
  // An older writer truncated the file before writing it, so a crash could leave it empty:
  // there is nothing of the owner's in it to keep.
  if (!*bytes || json::trim_unicode_white_space(**bytes).empty()) return std::nullopt;
  auto parsed = json::from_text<LocalConfig>(**bytes);
  if (!parsed) return std::unexpected(with_cause("parse " + path.string(), parsed.error().text()));
  return std::move(*parsed);
}

}  // namespace

std::optional<fs::path> config_dir() {
#ifdef __APPLE__
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return fs::path(home) / "Library" / "Application Support" / "tarno-chat";
  return std::nullopt;
#else
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "tarno-chat";
  if (const char* home = std::getenv("HOME"); home != nullptr && fs::path(home).is_absolute())
    return fs::path(home) / ".config" / "tarno-chat";
  return std::nullopt;
#endif
}

fs::path config_path(const fs::path& folder) {
  return folder / "config.json";
}

std::expected<LocalConfig, RunnerError> load_config(const fs::path& folder) {
  auto stored = read_config_file(config_path(folder));
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return LocalConfig::defaults();
  return std::move(**stored);
}

std::expected<void, RunnerError> save_config(const fs::path& folder, const LocalConfig& config) {
  auto text = json::to_pretty_text(config);
  if (!text) return std::unexpected(with_cause("serialize Station config", text.error().text()));
  // What is written must load again.
  if (text->size() > kMaxConfigFileBytes)
    return std::unexpected(RunnerError{"Station config is larger than " +
                                       std::to_string(kMaxConfigFileBytes) + " bytes"});
  const auto path = config_path(folder);
  // A file that does not parse is the owner's to move aside; writing over it would lose it.
  if (auto stored = read_config_file(path); !stored)
    return std::unexpected(
        with_cause("refusing to replace a Station config that cannot be read", stored.error().message));
  if (auto written = chat_runner::persist_private_file(path, *text); !written) {
    // Only the folder's flush failed: the new file is in place and is what the next load reads,
    // so the caller goes on with it rather than with the configuration before.
    if (written.error().replaced) {
      spdlog::warn("Station config saved, but its folder could not be flushed (error: {})",
                   written.error().message);
      return {};
    }
    return std::unexpected(with_cause("write " + path.string(), written.error().message));
  }
  return {};
}

std::expected<fs::path, RunnerError> move_config_aside(const fs::path& folder) {
  const auto from = config_path(folder);
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = from.filename().string() + ".unreadable-" + stamp;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const auto to = folder / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
    // RENAME_NOREPLACE: an earlier file set aside is never overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return to;
    if (errno != EEXIST)
      return std::unexpected(with_cause("move " + from.string() + " aside",
                                        std::error_code(errno, std::generic_category()).message()));
  }
  return std::unexpected(RunnerError{"move " + from.string() + " aside: too many earlier copies"});
}

std::expected<LocalConfig, RunnerError> local_config() {
  const auto folder = config_dir();
  if (!folder) return LocalConfig::defaults();
  return load_config(*folder);
}

}  // namespace tarno::station
