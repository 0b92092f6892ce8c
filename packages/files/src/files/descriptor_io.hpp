#pragma once

// Whole writes and reads on a descriptor and the flush to stable storage, each retried when a
// signal interrupts it, and the one form of an operating-system error in a message.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace tarno::files {

// Every byte, retrying short writes. False with errno set on failure.
bool write_all(int fd, std::span<const std::uint8_t> bytes);
bool write_all(int fd, std::string_view bytes);

// From the current offset to the end. The error number of a failed read, or EFBIG when there is
// more than `max_bytes`. The content may be a credential: no buffer is released with any of it
// in it (the caller wipes what it is given).
std::expected<std::string, int> read_all(
    int fd, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Flushes a file or a folder to stable storage (F_FULLFSYNC where fsync stops at the drive's
// cache). False with errno set on failure; EINVAL means the file system cannot flush it.
bool flush(int fd);
// The same for a file's data and what reading it back needs, not its times (fdatasync): enough
// after an append.
bool flush_data(int fd);
// Flushes a folder's entries, so that a rename, a creation or an unlink in it lasts: the folder
// open as `folder` (opened again as "." beneath it, so that its own offset is not shared), or
// the one at `path` (the current folder when empty). The error number on failure; EINVAL means
// the file system cannot flush a folder.
std::expected<void, int> flush_folder(int folder);
std::expected<void, int> flush_folder(const std::filesystem::path& path);

// "{what} {where}: {the error's text}", as every file error reads.
std::string describe(std::string_view what, const std::filesystem::path& where, int error);

// Zeroes every byte the text holds, up to its capacity, and empties it.
void wipe(std::string& text) noexcept;

}  // namespace tarno::files
