#pragma once

// Small file helpers for the store tests: read and write raw content, look at modes, and run a
// step in a child process that permission bits apply to.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::chat_runner::testing {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);
// The permission bits, without following a symbolic link.
mode_t mode_of(const std::filesystem::path& path);
// Names in `folder` that begin with "." and end with ".tmp".
std::vector<std::string> temporary_files(const std::filesystem::path& folder);

// Runs `task` in a child process and gives back the text it returns. Run as root, the child
// first becomes the unprivileged user "nobody" (uid and gid 65534), so that permission bits
// bind it; otherwise it keeps the caller's user. None when the child could not drop root.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& task);

}  // namespace tarno::chat_runner::testing
