#pragma once

// The reader and writer of small private files (credentials, caches of results): owner-only,
// replaced whole so that a crash never leaves a torn file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarno::files {

// What a file error says, as "{what} {path}: {reason}".
struct FileError {
  std::string message;
};

// The whole content of the regular file at `path`, at most `max_bytes` of it (each caller passes
// the largest its record can be). None only when the operating system reports that the file
// does not exist; any other failure (no permission, a symbolic link, a folder, a FIFO, a file
// over the cap, an I/O error) is an error, so a file that is there but cannot be read is never
// mistaken for a missing one. A FIFO is refused without waiting for a writer. The content may be
// a credential: no buffer is released with any of it in it.
inline constexpr std::size_t kPrivateFileReadCapBytes = 64 * 1024 * 1024;

std::expected<std::optional<std::string>, FileError> read_private_file(
    const std::filesystem::path& path, std::size_t max_bytes = kPrivateFileReadCapBytes);

// Why a write failed, and whether the new content is already in place: a caller that keeps the
// file's content in memory follows the file, not the report.
struct PrivateFileError {
  std::string message;
  bool replaced = false;  // the rename happened; only the folder entry's durability is in doubt
};

// Replaces the file at `path` with exactly `bytes`:
//   1. creates the parent folder with its missing ancestors and sets it to 0700 (a bare file
//      name leaves the current folder alone);
//   2. writes the bytes to a new temporary file in that folder, created exclusively, without
//      following links, at mode 0600, and flushes it to stable storage;
//   3. renames it over `path` (a symbolic link at `path` is replaced, its target untouched) and
//      flushes the folder so the rename is durable.
// A crash at any point leaves either the old or the new file. A failure before the rename
// leaves the old file intact and removes the temporary file (a crash may leave one behind; its
// name starts with "." and ends with ".tmp"). A failure of the folder flush, EINVAL included,
// is reported with `replaced` set: the new file is in place, but may not survive a crash.
std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes);
std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::string_view bytes);

}  // namespace tarno::files
