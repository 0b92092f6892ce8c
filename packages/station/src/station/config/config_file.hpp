#pragma once

// Where "config.json" lives, and its reader and writer.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>

#include "station/config/local_config.hpp"

namespace tarno::station {

// $XDG_CONFIG_HOME/tarno-chat, or ~/.config/tarno-chat ("Library/Application Support" on
// macOS); none when neither the variable (absolute) nor a home folder is known.
std::optional<std::filesystem::path> config_dir();

// The file's name in the configuration folder.
std::filesystem::path config_path(const std::filesystem::path& folder);

// The largest "config.json" read or written: 32 Chambers with their folders, origins and
// models take a few tens of KiB.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// The record in folder/"config.json". A missing file, or one that holds nothing but white
// space, is a new configuration. A file that cannot be read or does not parse is an error and
// is left as it is: the owner's setup is never silently replaced by defaults.
std::expected<LocalConfig, RunnerError> load_config(const std::filesystem::path& folder);

// Replaces folder/"config.json" whole (folder 0700, file 0600, through a temporary file and a
// rename, flushed), so a crash leaves the old file or the new one. Refuses to replace a file
// that is there but does not parse, or cannot be read, and to write one it could not read back.
// A failure to flush the folder after the rename is logged, not returned: the new file is in
// place, and the caller's copy follows it.
std::expected<void, RunnerError> save_config(const std::filesystem::path& folder,
                                             const LocalConfig& config);

// Moves folder/"config.json" aside as "config.json.unreadable-{UTC time}" in the same folder
// ("-2", "-3", ... added while that name exists): renamed, never deleting or replacing a file.
// The new path.
std::expected<std::filesystem::path, RunnerError> move_config_aside(
    const std::filesystem::path& folder);

// load_config of config_dir(), or a new configuration when there is no folder.
std::expected<LocalConfig, RunnerError> local_config();

inline constexpr const char* kNoConfigDir = "no platform config directory";

}  // namespace tarno::station
