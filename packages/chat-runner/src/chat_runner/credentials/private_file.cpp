#include "chat_runner/credentials/private_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/domain/identifiers.hpp"
#include "core/station_link/sensitive_string.hpp"

namespace tarno::chat_runner {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the result: on some file systems a failed write shows only here.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

RunnerError io_error(std::string_view what, const std::filesystem::path& where, int error) {
  return RunnerError{std::string(what) + " " + where.string() + ": " + std::strerror(error)};
}

PrivateFileError write_error(std::string_view what, const std::filesystem::path& where, int error,
                             bool replaced = false) {
  return {io_error(what, where, error).message, replaced};
}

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

bool flush(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Appends to a text that may hold a credential: a text that must grow moves to a larger buffer
// and the one it leaves is wiped before it is released.
void append_wiping(std::string& text, const char* bytes, std::size_t size) {
  if (text.size() + size > text.capacity()) {
    std::string larger;
    larger.reserve(std::max(text.capacity() * 2, text.size() + size));
    larger.assign(text);
    core::wipe_text(text);
    text = std::move(larger);
  }
  text.append(bytes, size);
}

// Zeroes a buffer on the stack, whichever way the scope is left.
struct WipeOnExit {
  void* data;
  std::size_t size;
  ~WipeOnExit() { sodium_memzero(data, size); }
};

// ".{name}.{32 hex digits}.tmp"; a long name is shortened so the result stays a valid name.
std::string temporary_name(const std::string& name) {
  constexpr std::size_t kMaxNameBytes = 64;
  auto random = core::format_uuid(core::random_uuid_v4());
  std::erase(random, '-');
  return "." + name.substr(0, kMaxNameBytes) + "." + random + ".tmp";
}

}  // namespace

std::expected<std::optional<std::string>, RunnerError> read_private_file(
    const std::filesystem::path& path, std::size_t max_bytes) {
  // Never through a link, and never waiting: a FIFO in the file's place is refused below.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(io_error("cannot open", path, errno));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(io_error("cannot read", path, errno));
  if (!S_ISREG(status.st_mode))
    return std::unexpected(RunnerError{"cannot read " + path.string() + ": not a regular file"});
  const auto too_large = [&] {
    return std::unexpected(RunnerError{"cannot read " + path.string() + ": larger than " +
                                       std::to_string(max_bytes) + " bytes"});
  };
  if (static_cast<std::uint64_t>(status.st_size) > max_bytes) return too_large();
  // Credentials are read here: neither buffer is released with any of the content in it.
  std::string content;
  char buffer[4096];
  const WipeOnExit wipe_buffer{buffer, sizeof buffer};
  while (content.size() <= max_bytes) {
    const auto got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      core::wipe_text(content);
      return std::unexpected(io_error("cannot read", path, error));
    }
    if (got == 0) break;
    append_wiping(content, buffer, static_cast<std::size_t>(got));
  }
  if (content.size() > max_bytes) {  // it grew while it was read
    core::wipe_text(content);
    return too_large();
  }
  return content;
}

std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(
        PrivateFileError{"cannot write " + path.string() + ": it names no file"});

  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
      return std::unexpected(write_error("cannot create the folder", parent, error.value()));
    // A folder others may read or enter would show the file's name and let them in.
    if (::chmod(parent.c_str(), 0700) != 0)
      return std::unexpected(write_error("cannot set the mode of the folder", parent, errno));
  }
  const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::unexpected(write_error("cannot open the folder", folder, errno));

  std::string temporary;
  int raw = -1;
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    temporary = temporary_name(name);
    raw = ::openat(dir.get(), temporary.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0)
    return std::unexpected(write_error("cannot create a temporary file in", folder, errno));
  Fd file(raw);

  const auto fail = [&](std::string_view what) {
    const int error = errno;
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return std::unexpected(write_error(what, path, error));
  };
  // The creation mode was reduced by the umask; the file is exactly 0600 whatever it was.
  if (::fchmod(file.get(), 0600) != 0) return fail("cannot set the mode of");
  if (!write_all(file.get(), bytes) || !flush(file.get()) || !file.close())
    return fail("cannot write");
  if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0)
    return fail("cannot replace");
  // The new name is durable only once the folder is flushed; a folder that cannot be flushed
  // (EINVAL included) leaves the new file in place but not known to last.
  if (!flush(dir.get()))
    return std::unexpected(write_error("cannot flush the folder", folder, errno, true));
  return {};
}

std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::string_view bytes) {
  return persist_private_file(
      path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tarno::chat_runner
