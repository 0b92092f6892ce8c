/*
 * Read, overwrite and flush loops on descriptors the caller has opened and still owns; failures
 * come back as errno values, and a failed read returns none of the bytes it gathered.
 */
#include "chat_runner/tools/file_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/descriptor_io.hpp"

namespace tarno::chat_runner::tools {

std::expected<std::string, int> read_up_to(int fd, std::size_t limit, std::size_t size_hint) {
  std::string bytes;
  // One byte past the size, so that a file read whole sees its end without a second buffer.
  std::size_t capacity = std::min(limit, size_hint + 1);
  std::size_t filled = 0;
  int error = 0;
  while (true) {
    if (filled == capacity) {
      if (capacity == limit) break;
      // With a hint of 10 and a limit of 10000 the first buffer is 11 bytes; a file that has grown
      // past it gets 4096, then 8192, then 10000.
      capacity = std::min(limit, std::max<std::size_t>(capacity * 2, 4096));
    }
    // Bytes below `filled` survive the resize, so reading goes on after them.
    bytes.resize_and_overwrite(capacity, [&](char* data, std::size_t) {
      while (filled < capacity) {
        const auto got = ::read(fd, data + filled, capacity - filled);
        if (got < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
      }
      return filled;
    });
    if (error != 0) return std::unexpected(error);
    if (filled < capacity) break;  // end of file
  }
  return bytes;
}

std::expected<void, int> replace_content(int fd, std::string_view bytes) {
  if (::lseek(fd, 0, SEEK_SET) < 0 || !files::write_all(fd, bytes)) return std::unexpected(errno);
  // The offset after the write is the new length: 3 bytes written over a 10-byte file leave it at
  // 3, and the truncation drops the old 7.
  const auto length = ::lseek(fd, 0, SEEK_CUR);
  if (length < 0) return std::unexpected(errno);
  while (::ftruncate(fd, length) != 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  if (!files::flush(fd)) return std::unexpected(errno);
  return {};
}

std::expected<void, int> sync_directory(int folder) {
  return files::flush_folder(folder);
}

}  // namespace tarno::chat_runner::tools
