#pragma once

// The local service's state file: the whole state as pretty JSON, replaced atomically on every
// change (a temporary file in the same folder, fsync, rename, fsync of the folder), so a crash
// leaves either the old state or the new one, never a torn file.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "test_service/state.hpp"

namespace tarno::test_service {

// The stored state; none when there is no file yet. A file that cannot be read or is not a
// valid state is an error, never replaced by a fresh state.
std::expected<std::optional<State>, std::string> load_state(const std::filesystem::path& file);

// Removes the temporary files that a save cut short (a kill between writing and renaming) left
// beside `file`. Only for the one process that owns the file, before it saves.
void remove_leftover_temporaries(const std::filesystem::path& file);

// Replaces the file with `state` (mode 0600; the folder is created with mode 0700).
std::expected<void, std::string> save_state(const std::filesystem::path& file, const State& state);

}  // namespace tarno::test_service
