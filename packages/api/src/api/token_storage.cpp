#include "api/token_storage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "json/format.hpp"
#include "json/white_space.hpp"

namespace tarno::api::storage {
namespace {

constexpr const char* kFileName = "session.token";
constexpr std::string_view kTemporaryPrefix = ".session.token.";
// A token is a few hundred bytes; anything larger is not one of ours.
constexpr std::size_t kMaxFileSize = 64 * 1024;
// A temporary older than this is left over from a store that was killed; a younger one may
// belong to a store still running in another process.
constexpr std::chrono::seconds kStaleAfter{60};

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
  std::string name(kTemporaryPrefix);
  for (int i = 0; i < 16; ++i) name += kHex[random() % 16];
  return name;
}

// Only what the current user owns and others (users outside its group) cannot write is trusted
// to hold the token.
bool private_to_user(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & S_IWOTH) == 0;
}

// Removes the temporaries that a killed store left behind (each holds a token); with
// `older_than` only those last changed before it.
void remove_temporaries(int dir_fd,
                        std::optional<std::chrono::system_clock::time_point> older_than) {
  const int listing_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kTemporaryPrefix)) continue;
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
      continue;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    if (older_than && changed >= *older_than) continue;
    names.emplace_back(name);
  }
  ::closedir(listing);
  for (const auto& name : names) ::unlinkat(dir_fd, name.c_str(), 0);  // best effort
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

std::optional<SecretText> load() {
  const auto file = path();
  if (!file) return std::nullopt;
  // The folder is opened without following a link, as store does, and must be private: in a
  // folder others can write to, the file could be anyone's.
  Fd dir(::open(file->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (dir.fd < 0 || ::fstat(dir.fd, &info) != 0 || !private_to_user(info)) return std::nullopt;
  // Non-blocking, so that a FIFO put at the path cannot hold the open.
  Fd fd(::openat(dir.fd, kFileName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0 || ::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode) || !private_to_user(info) ||
      static_cast<std::size_t>(info.st_size) > kMaxFileSize)
    return std::nullopt;
  std::string text;
  char buffer[4096];
  bool read_whole = true;
  while (true) {
    const auto got = ::read(fd.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      read_whole = false;
      break;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxFileSize) {  // grew while being read
      read_whole = false;
      break;
    }
  }
  ::explicit_bzero(buffer, sizeof buffer);
  std::optional<SecretText> token;
  if (read_whole && json::is_valid_utf8(text)) {
    const auto trimmed = json::trim_unicode_white_space(text);
    if (!trimmed.empty()) token.emplace(trimmed);
  }
  wipe(text);
  return token;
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
  remove_temporaries(dir.fd, std::chrono::system_clock::now() - kStaleAfter);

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
  // Signing out leaves no copy of the token behind, not even a killed store's temporary.
  if (Fd dir(::open(file->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      dir.fd >= 0)
    remove_temporaries(dir.fd, std::nullopt);
  if (::unlink(file->c_str()) != 0 && errno != ENOENT)
    return std::unexpected(StorageError{describe("cannot delete", *file, errno)});
  return {};
}

}  // namespace tarno::api::storage
