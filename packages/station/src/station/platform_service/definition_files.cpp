#include "station/platform_service/definition_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "core/domain/identifiers.hpp"

namespace tarno::station::platform_service {
namespace {

using background_service::DefinitionLocation;
using background_service::DefinitionRoot;
using background_service::ServiceDefinition;

std::unexpected<PlatformServiceError> unsafe() {
  return std::unexpected(PlatformServiceError::UnsafeDefinition);
}

bool valid_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

constexpr int kFolderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;

bool safe_folder(int fd, uid_t uid) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & 022) == 0;
}

bool safe_file(int fd, uid_t uid, struct stat* out = nullptr) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  if (out != nullptr) *out = info;
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == uid &&
         (info.st_mode & 0777) == 0600;
}

// The rest of the file from its current offset, at most the definition bound.
std::optional<std::string> read_all(int fd) {
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > kMaxDefinitionBytes) return std::nullopt;
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool sync_fully(int fd) {
#ifdef __APPLE__
  return ::fcntl(fd, F_FULLFSYNC) == 0;
#else
  return ::fsync(fd) == 0;
#endif
}

std::expected<OwnedFd, int> open_file_at(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), kFileFlags);
  if (fd < 0) return std::unexpected(errno);
  return OwnedFd(fd);
}

// A name already gone counts as removed.
std::expected<void, PlatformServiceError> unlink_at(int folder, const std::string& name) {
  if (!valid_name(name)) return unsafe();
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return unsafe();
  return {};
}

// The safe definition file at `name`: none when it does not exist.
std::expected<std::optional<OwnedFd>, PlatformServiceError> open_existing(int folder,
                                                                           const std::string& name,
                                                                           uid_t uid) {
  auto file = open_file_at(folder, name);
  if (!file) {
    if (file.error() == ENOENT) return std::nullopt;
    return unsafe();
  }
  if (!safe_file(file->get(), uid)) return unsafe();
  return std::optional<OwnedFd>(std::move(*file));
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<TrustedRoot, PlatformServiceError> TrustedRoot::open(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), kFolderFlags);
  if (fd < 0) return unsafe();
  return TrustedRoot{path, std::make_shared<const OwnedFd>(fd)};
}

std::expected<std::vector<std::string>, PlatformServiceError> safe_relative_components(
    std::string_view relative_path) {
  std::vector<std::string> names;
  if (relative_path.starts_with('/')) return unsafe();
  bool first = true;
  while (!relative_path.empty()) {
    const auto slash = relative_path.find('/');
    const auto name = relative_path.substr(0, slash);
    relative_path = slash == std::string_view::npos ? std::string_view{}
                                                    : relative_path.substr(slash + 1);
    if (name.empty()) continue;
    if (name == "..") return unsafe();
    if (name == ".") {
      if (first) return unsafe();
      continue;
    }
    if (name.find('\0') != std::string_view::npos) return unsafe();
    first = false;
    names.emplace_back(name);
  }
  return names;
}

std::expected<std::optional<std::pair<OwnedFd, std::string>>, PlatformServiceError>
definition_parent(const TrustedRoot& root, uid_t uid, const DefinitionLocation& location,
                  bool create) {
  if (location.root != DefinitionRoot::UserHome)
    return std::unexpected(PlatformServiceError::WrongPlatform);
  if (location.relative_path.empty() || location.relative_path.starts_with('/')) return unsafe();
  auto names = safe_relative_components(location.relative_path);
  if (!names) return std::unexpected(names.error());
  if (names->empty()) return unsafe();
  OwnedFd current(::fcntl(root.handle->get(), F_DUPFD_CLOEXEC, 0));
  if (!current) return unsafe();
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    const auto& name = (*names)[i];
    if (!valid_name(name)) return unsafe();
    int fd = ::openat(current.get(), name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return std::nullopt;
      if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return unsafe();
      fd = ::openat(current.get(), name.c_str(), kFolderFlags);
      if (fd < 0) return unsafe();
    } else if (fd < 0) {
      return unsafe();
    }
    OwnedFd next(fd);
    if (!safe_folder(next.get(), uid)) return unsafe();
    current = std::move(next);
  }
  return std::pair{std::move(current), names->back()};
}

std::expected<std::optional<std::string>, PlatformServiceError> read_definition(
    const TrustedRoot& root, uid_t uid, const ServiceDefinition& definition) {
  auto parent = definition_parent(root, uid, definition.location, false);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return std::nullopt;
  const auto& [folder, name] = **parent;
  if (!valid_name(name)) return unsafe();
  auto file = open_file_at(folder.get(), name);
  if (!file) {
    if (file.error() == ENOENT) return std::nullopt;
    return unsafe();
  }
  struct stat info {};
  if (!safe_file(file->get(), uid, &info) ||
      static_cast<std::uint64_t>(info.st_size) > kMaxDefinitionBytes)
    return unsafe();
  auto bytes = read_all(file->get());
  if (!bytes) return unsafe();
  return std::move(*bytes);
}

std::expected<DefinitionState, PlatformServiceError> definition_state(
    const TrustedRoot& root, uid_t uid, const ServiceDefinition& definition) {
  auto bytes = read_definition(root, uid, definition);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return DefinitionState::Absent;
  return **bytes == definition.contents ? DefinitionState::Matches : DefinitionState::Differs;
}

std::expected<void, PlatformServiceError> write_definition_bytes(
    const TrustedRoot& root, uid_t uid, const ServiceDefinition& definition,
    std::string_view bytes) {
  if (bytes.size() > kMaxDefinitionBytes) return unsafe();
  auto parent = definition_parent(root, uid, definition.location, true);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return unsafe();
  const auto& [folder, name] = **parent;
  if (!valid_name(name)) return unsafe();
  if (auto existing = open_existing(folder.get(), name, uid); !existing)
    return std::unexpected(existing.error());

  const auto temporary = fmt::format(".tarno-service-{}-{}.tmp", ::getpid(),
                                     core::Uuid::new_v4().to_string());
  const int fd = ::openat(folder.get(), temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return unsafe();
  OwnedFd file(fd);
  // The umask may have taken bits away from 0600; the file is ours and new.
  const bool written = ::fchmod(file.get(), 0600) == 0 && safe_file(file.get(), uid) &&
                       write_all(file.get(), bytes) && sync_fully(file.get()) &&
                       ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) == 0;
  if (!written) {
    (void)unlink_at(folder.get(), temporary);
    return unsafe();
  }
  if (!sync_fully(folder.get())) return unsafe();
  auto target = open_existing(folder.get(), name, uid);
  if (!target || !*target) return unsafe();
  return {};
}

std::expected<void, PlatformServiceError> remove_exact_definition(
    const TrustedRoot& root, uid_t uid, const ServiceDefinition& definition) {
  auto parent = definition_parent(root, uid, definition.location, false);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return {};
  const auto& [folder, name] = **parent;
  if (!valid_name(name)) return unsafe();
  auto file = open_file_at(folder.get(), name);
  if (!file) {
    if (file.error() == ENOENT) return {};
    return unsafe();
  }
  struct stat read_info {};
  if (!safe_file(file->get(), uid, &read_info)) return unsafe();
  auto bytes = read_all(file->get());
  if (!bytes) return unsafe();
  if (*bytes != definition.contents) return std::unexpected(PlatformServiceError::DefinitionDrift);
  auto again = open_file_at(folder.get(), name);
  if (!again) return unsafe();
  struct stat now_info {};
  if (::fstat(again->get(), &now_info) != 0) return unsafe();
  if (now_info.st_dev != read_info.st_dev || now_info.st_ino != read_info.st_ino) return unsafe();
  if (auto removed = unlink_at(folder.get(), name); !removed) return removed;
  if (!sync_fully(folder.get())) return unsafe();
  return {};
}

std::expected<std::filesystem::path, PlatformServiceError> absolute_definition_path(
    const TrustedRoot& root, const DefinitionLocation& location) {
  if (location.root != DefinitionRoot::UserHome)
    return std::unexpected(PlatformServiceError::WrongPlatform);
  if (location.relative_path.empty() || location.relative_path.starts_with('/')) return unsafe();
  auto names = safe_relative_components(location.relative_path);
  if (!names) return std::unexpected(names.error());
  return root.path / location.relative_path;
}

}  // namespace tarno::station::platform_service
