/*
 * Creates and checks folders that the current user alone may enter. Both creating functions set
 * mode 0700 and finish in verify_private_dir(), so a new folder passes the same test as an old
 * one. They differ in whether the folder may already exist.
 */
#include "chat_runner/providers/browser_private_dirs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "chat_runner/providers/provider_failure.hpp"

namespace tarno::chat_runner::providers {
namespace {

constexpr const char* kNotDirectory = "browser private storage must be a no-symlink directory";

}  // namespace

std::expected<void, ProviderError> verify_private_dir(const std::filesystem::path& path) {
  struct stat before {};
  // lstat looks at the link itself, so a symbolic link fails the directory test below instead of
  // being followed.
  if (::lstat(path.c_str(), &before) != 0)
    return unavailable("browser private storage cannot be inspected");
  if (!S_ISDIR(before.st_mode)) return unavailable(kNotDirectory);
  // 077 covers every group and other bit: 0750 leaves 050 and is refused, 0700 leaves nothing.
  if ((before.st_mode & 077) != 0 || before.st_uid != ::geteuid())
    return unavailable("browser private storage ownership or permissions are unsafe");
  if (path.native().find('\0') != std::string::npos)
    return unavailable("browser private storage path is invalid");
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unavailable("browser private storage nofollow check failed");
  struct stat after {};
  // Device and inode together identify a file. If they differ, the path was swapped between lstat
  // and open.
  const bool same = ::fstat(fd, &after) == 0 && after.st_dev == before.st_dev &&
                    after.st_ino == before.st_ino;
  ::close(fd);
  if (!same) return unavailable("browser private storage changed during check");
  return {};
}

std::expected<void, ProviderError> create_private_dir(const std::filesystem::path& path) {
  struct stat existing {};
  // A failing lstat is no error here, since the folder may simply not exist yet.
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode))
    return unavailable(kNotDirectory);
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return unavailable("browser private storage cannot be created");
  struct stat created {};
  if (::lstat(path.c_str(), &created) != 0)
    return unavailable("browser private storage cannot be inspected");
  if (!S_ISDIR(created.st_mode)) return unavailable(kNotDirectory);
  // An existing folder may have a wider mode, and a new one gets its mode from the umask.
  if (::chmod(path.c_str(), 0700) != 0)
    return unavailable("browser private storage cannot be secured");
  return verify_private_dir(path);
}

std::expected<void, ProviderError> create_new_private_dir(const std::filesystem::path& path) {
  // Unlike create_directories, mkdir fails if anything already has this name, even a dangling
  // link.
  if (::mkdir(path.c_str(), 0700) != 0)
    return unavailable("browser private storage already exists or cannot be created");
  if (::chmod(path.c_str(), 0700) != 0)
    return unavailable("browser private storage cannot be secured");
  return verify_private_dir(path);
}

void remove_stale_transport(const std::filesystem::path& directory, std::string_view name) {
  for (const char* suffix : {"sock", "pid", "port", "stream"}) {
    std::error_code ignored;
    // A file that is already gone is not an error, so this can run on a fresh folder.
    std::filesystem::remove(directory / (std::string(name) + "." + suffix), ignored);
  }
}

}  // namespace tarno::chat_runner::providers
