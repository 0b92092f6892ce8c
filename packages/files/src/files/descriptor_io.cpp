#include "files/descriptor_io.hpp"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/unique_fd.hpp"

namespace tarno::files {
namespace {

// Appends to a text that may hold a credential: a text that must grow moves to a larger buffer
// and the one it leaves is wiped before it is released.
void append_wiping(std::string& text, const char* bytes, std::size_t size) {
  if (text.size() + size > text.capacity()) {
    std::string larger;
    larger.reserve(std::max(text.capacity() * 2, text.size() + size));
    larger.assign(text);
    wipe(text);
    text = std::move(larger);
  }
  text.append(bytes, size);
}

// Zeroes a buffer on the stack, whichever way the scope is left.
struct WipeOnExit {
  void* data;
  std::size_t size;
  ~WipeOnExit() { ::explicit_bzero(data, size); }
};

}  // namespace

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  return write_all(fd,
                   std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::string, int> read_all(int fd, std::size_t max_bytes) {
  std::string content;
  char buffer[4096];
  const WipeOnExit wipe_buffer{buffer, sizeof buffer};
  while (content.size() <= max_bytes) {
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      wipe(content);
      return std::unexpected(error);
    }
    if (got == 0) return content;
    append_wiping(content, buffer, static_cast<std::size_t>(got));
  }
  wipe(content);
  return std::unexpected(EFBIG);
}

namespace {

// `call` until it is not interrupted by a signal.
bool retried(int (*call)(int), int fd) {
  while (call(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

#ifdef __APPLE__
// fsync leaves the data in the drive's cache there; only the full-flush control reaches the disk.
int full_flush(int fd) {
  return ::fcntl(fd, F_FULLFSYNC);
}
#endif

std::expected<void, int> flush_open_folder(int fd) {
  if (fd < 0) return std::unexpected(errno);
  const UniqueFd folder(fd);
  if (!flush(folder.get())) return std::unexpected(errno);
  return {};
}

}  // namespace

bool flush(int fd) {
#ifdef __APPLE__
  return retried(full_flush, fd);
#else
  return retried(::fsync, fd);
#endif
}

bool flush_data(int fd) {
#ifdef __APPLE__
  return retried(full_flush, fd);
#else
  return retried(::fdatasync, fd);
#endif
}

std::expected<void, int> flush_folder(int folder) {
  return flush_open_folder(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::expected<void, int> flush_folder(const std::filesystem::path& path) {
  const auto folder = path.empty() ? std::filesystem::path(".") : path;
  return flush_open_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string describe(std::string_view what, const std::filesystem::path& where, int error) {
  return std::string(what) + " " + where.string() + ": " + std::strerror(error);
}

void wipe(std::string& text) noexcept {
  // Every byte up to the capacity: a shorter text may have followed a longer one.
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace tarno::files
