#pragma once

// The steps every whole-file replacement shares, in a folder its caller has opened: a new
// temporary file beside the target, written and flushed, renamed over the target, and the folder
// flushed, so that a crash leaves either the old file or the new one. Each caller keeps its own
// names, folder checks and messages.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "files/unique_fd.hpp"

namespace tarno::files {

// A new file in the open folder `folder`, created exclusively, without following a link, at
// mode 0600 (less what the umask takes), for writing, close-on-exec; `next_name` gives a fresh
// name for each attempt, and a name already taken is tried again under a new one, eight times in
// all. The error number of the last attempt on failure.
struct CreatedFile {
  UniqueFd fd;
  std::string name;
};
std::expected<CreatedFile, int> create_exclusive_at(int folder,
                                                    const std::function<std::string()>& next_name);

// The step of a replacement that failed, and its error number (0 for a refused check).
enum class ReplaceStep { create, set_mode, check, write, rename, flush_folder };
struct ReplaceFailure {
  ReplaceStep step;
  int error = 0;
};

// Replaces `name` in the open folder `folder` with exactly `bytes`:
//   1. creates a temporary file with create_exclusive_at and sets its mode to exactly 0600;
//   2. runs `check` on it, when given (false refuses it);
//   3. writes the bytes, flushes the file to stable storage and closes it (a failed write may
//      show only at the close);
//   4. renames it over `name` (a symbolic link there is replaced, its target untouched) and
//      flushes the folder, so that the rename lasts.
// A failure before the rename removes the temporary file. A failure of the folder flush (EINVAL
// included) leaves the new file in place, not known to last; a caller for which that flush is
// best effort takes that step's failure as success.
std::expected<void, ReplaceFailure> replace_at(int folder, const std::string& name,
                                               std::span<const std::uint8_t> bytes,
                                               const std::function<std::string()>& temporary_name,
                                               const std::function<bool(int file)>& check = {});
std::expected<void, ReplaceFailure> replace_at(int folder, const std::string& name,
                                               std::string_view bytes,
                                               const std::function<std::string()>& temporary_name,
                                               const std::function<bool(int file)>& check = {});

// `digits` random lowercase hexadecimal digits, for the names of temporary files.
std::string random_hex(std::size_t digits);

}  // namespace tarno::files
