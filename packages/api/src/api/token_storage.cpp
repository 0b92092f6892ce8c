#include "api/token_storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "json/format.hpp"
#include "json/white_space.hpp"

namespace tarno::api::storage {
namespace {

constexpr const char* kFileName = "session.token";

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::string describe(std::string_view what, const std::filesystem::path& where, int error) {
  return std::string(what) + " " + where.string() + ": " + std::strerror(error);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Creates each missing folder of `folder` with mode 0700; existing ones are left as they are.
std::expected<void, StorageError> make_folders(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(StorageError{describe("cannot create the folder", prefix, errno)});
  }
  return {};
}

std::string temporary_name() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".session.token.";
  for (int i = 0; i < 16; ++i) name += kHex[random() % 16];
  return name;
}

}  // namespace

std::optional<std::filesystem::path> path() {
  const char* home = std::getenv("HOME");
  if (!home) home = std::getenv("USERPROFILE");
  if (!home) return std::nullopt;
  const std::filesystem::path base(home);
  // An empty or relative home would put the token wherever the process happens to run.
  if (base.empty() || !base.is_absolute()) return std::nullopt;
  return base / ".tarno" / kFileName;
}

std::optional<std::string> load() {
  const auto file = path();
  if (!file) return std::nullopt;
  Fd fd(::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (fd.fd < 0 || ::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (true) {
    const auto got = ::read(fd.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!json::is_valid_utf8(text)) return std::nullopt;
  const auto token = json::trim_unicode_white_space(text);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

std::expected<void, StorageError> store(std::string_view token) {
  const auto file = path();
  if (!file)
    return std::unexpected(StorageError{
        "there is no place for the session token file: HOME is not set to an absolute folder"});
  const auto folder = file->parent_path();
  if (auto made = make_folders(folder); !made) return made;
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0)
    return std::unexpected(StorageError{describe("cannot open the folder", folder, errno)});

  std::string name;
  int raw = -1;
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    name = temporary_name();
    raw =
        ::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0)
    return std::unexpected(StorageError{describe("cannot create a file in", folder, errno)});
  Fd temp(raw);
  ::fchmod(temp.fd, 0600);  // exactly 0600 whatever the umask left
  const auto fail = [&](std::string_view what) {
    const int error = errno;
    ::unlinkat(dir.fd, name.c_str(), 0);
    return std::unexpected(StorageError{describe(what, *file, error)});
  };
  if (!write_all(temp.fd, token) || ::fsync(temp.fd) != 0) return fail("cannot write");
  if (::renameat(dir.fd, name.c_str(), dir.fd, kFileName) != 0) return fail("cannot replace");
  ::fsync(dir.fd);  // the rename itself is durable only once the folder is synced; best effort
  return {};
}

std::expected<void, StorageError> remove() {
  const auto file = path();
  if (!file) return {};
  if (::unlink(file->c_str()) != 0 && errno != ENOENT)
    return std::unexpected(StorageError{describe("cannot delete", *file, errno)});
  return {};
}

}  // namespace tarno::api::storage
