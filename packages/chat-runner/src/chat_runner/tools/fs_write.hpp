#pragma once

// The tracked write of a Chamber file: replaces the content in place and reports the content
// hashes before and after. The recoverable write (pre-image in the recovery vault, effect log)
// builds on the same pieces: `open_write_target` finds the file, `read_existing_content` takes
// its old bytes, `replace_content` (file_io.hpp) changes it.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat_runner/runner_error.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "files/unique_fd.hpp"

namespace tarno::chat_runner::tools {

inline constexpr std::size_t kWriteCapBytes = 1'048'576;
inline constexpr std::size_t kExistingFileLimitBytes = 16'777'216;

struct WriteTarget {
  files::UniqueFd file;  // open for reading and writing
  bool created;   // made by this open, so there is no old content
  std::uint32_t root_index;
};

// The first root where `relative` opens for reading and writing: an existing file (links
// followed inside the root), else a new one created exclusively at 0666 before the umask
// (when the create loses a race with another writer, the winner's file is opened). None when
// no root gives one.
std::optional<WriteTarget> open_write_target(std::span<const WorkspaceRoot> roots,
                                             std::string_view relative);

// The whole content of an open file of at most `limit` bytes; the error is the sentence to
// report ("existing file exceeds the tracked-write limit" or the operating system's text).
std::expected<std::string, RunnerError> read_existing_content(int fd, std::size_t size);

// The blocking worker of the tracked write. A file created here stays when a later step fails.
std::expected<TrackedWrite, RunnerError> write_capability_file(std::span<const WorkspaceRoot> roots,
                                                               std::string_view relative,
                                                               std::string_view argument,
                                                               std::string_view content);

// {"bytes": n, "changed": changed, "ok": true}
json::Value write_output(std::size_t bytes, bool changed);

}  // namespace tarno::chat_runner::tools
