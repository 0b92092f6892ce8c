#include "chat_runner/tools/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
      capacity = std::min(limit, std::max<std::size_t>(capacity * 2, 4096));
    }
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
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(errno);
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  const auto length = ::lseek(fd, 0, SEEK_CUR);
  if (length < 0) return std::unexpected(errno);
  while (::ftruncate(fd, length) != 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  if (!flush_to_disk(fd)) return std::unexpected(errno);
  return {};
}

bool flush_to_disk(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::expected<void, int> sync_directory(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  const bool flushed = flush_to_disk(fd);
  const int error = errno;
  ::close(fd);
  if (!flushed) return std::unexpected(error);
  return {};
}

}  // namespace tarno::chat_runner::tools
