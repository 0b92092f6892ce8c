/*
 * Reads, writes and removes service definition files below a root folder that the caller holds
 * open. These operations first walk from the root handle to the definition's folder one name at a
 * time, refusing links and folders with the wrong owner or bits, then work on the last name
 * relative to that folder. A missing folder or file is a normal result for reading and removing,
 * while writing creates missing folders. A write replaces the file through a temporary one that
 * must pass the same test, and a removal goes ahead only if the contents match.
 */
#include "station/platform_service/definition_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/domain/identifiers.hpp"
#include "files/descriptor_io.hpp"
#include "files/replace_file.hpp"

namespace tarno::station::platform_service {
namespace {

using background_service::DefinitionLocation;
using background_service::DefinitionRoot;
using background_service::ServiceDefinition;

std::unexpected<PlatformServiceError> unsafe() {
  return std::unexpected(PlatformServiceError::UnsafeDefinition);
}

// Checks that a name is a single path component: a slash would lead into another folder, and a NUL
// would cut the name short in a system call. It lets ".." through; safe_relative_components
// refuses that.
bool valid_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// O_NOFOLLOW refuses a link only as the last component of a path, which is why the walk below the
// root opens one name at a time.
constexpr int kFolderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;

// The mask 022 is write permission for group and others: 0755 leaves 0 and passes, 0775 leaves 020
// and is refused.
bool safe_folder(int fd, uid_t uid) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & 022) == 0;
}

// A link count above 1 means the file has another name through which it could be changed. `out` is
// filled before the test, so it is set even for a refused file, but not when fstat fails.
bool safe_file(int fd, uid_t uid, struct stat* out = nullptr) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  if (out != nullptr) *out = info;
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == uid &&
         (info.st_mode & 0777) == 0600;
}

std::expected<files::UniqueFd, int> open_file_at(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), kFileFlags);
  if (fd < 0) return std::unexpected(errno);
  return files::UniqueFd(fd);
}

// A name already gone counts as removed.
std::expected<void, PlatformServiceError> unlink_at(int folder, const std::string& name) {
  if (!valid_name(name)) return unsafe();
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return unsafe();
  return {};
}

// The safe definition file at `name`: none when it does not exist.
std::expected<std::optional<files::UniqueFd>, PlatformServiceError> open_existing(
    int folder, const std::string& name, uid_t uid) {
  auto file = open_file_at(folder, name);
  if (!file) {
    if (file.error() == ENOENT) return std::nullopt;
    return unsafe();
  }
  if (!safe_file(file->get(), uid)) return unsafe();
  return std::optional<files::UniqueFd>(std::move(*file));
}

}  // namespace

std::expected<TrustedRoot, PlatformServiceError> TrustedRoot::open(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), kFolderFlags);
  if (fd < 0) return unsafe();
  // The path is kept beside the handle for absolute_definition_path; the file operations start
  // from the handle.
  return TrustedRoot{path, std::make_shared<const files::UniqueFd>(fd)};
}

// "a//b/./c/" gives a, b and c. ".." is refused anywhere, but "." only before the first name, so
// "./a" fails. An empty path gives an empty list and no error.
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

std::expected<std::optional<std::pair<files::UniqueFd, std::string>>, PlatformServiceError>
definition_parent(const TrustedRoot& root, uid_t uid, const DefinitionLocation& location,
                  bool create) {
  if (location.root != DefinitionRoot::UserHome)
    return std::unexpected(PlatformServiceError::WrongPlatform);
  if (location.relative_path.empty() || location.relative_path.starts_with('/')) return unsafe();
  auto names = safe_relative_components(location.relative_path);
  if (!names) return std::unexpected(names.error());
  if (names->empty()) return unsafe();
  // The walk closes `current` as it moves down, so it starts on a duplicate and leaves the shared
  // root handle open.
  files::UniqueFd current(::fcntl(root.handle->get(), F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return unsafe();
  // The last name is the file and is not opened here: for a/b/c the loop opens a, then b, and
  // returns b with the name "c". With a single name the root itself is the parent.
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    const auto& name = (*names)[i];
    if (!valid_name(name)) return unsafe();
    int fd = ::openat(current.get(), name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return std::nullopt;
      // EEXIST means that another process made the folder in between; it is opened and tested
      // below like one that was there before.
      if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return unsafe();
      fd = ::openat(current.get(), name.c_str(), kFolderFlags);
      if (fd < 0) return unsafe();
    } else if (fd < 0) {
      return unsafe();
    }
    files::UniqueFd next(fd);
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
  // The size is tested before reading, and the limit is passed to the read as well, because the
  // file may grow after the fstat.
  if (!safe_file(file->get(), uid, &info) ||
      static_cast<std::uint64_t>(info.st_size) > kMaxDefinitionBytes)
    return unsafe();
  auto bytes = files::read_all(file->get(), kMaxDefinitionBytes);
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

// The definition gives only the location here: what gets written is `bytes`, which need not equal
// its contents.
std::expected<void, PlatformServiceError> write_definition_bytes(
    const TrustedRoot& root, uid_t uid, const ServiceDefinition& definition,
    std::string_view bytes) {
  if (bytes.size() > kMaxDefinitionBytes) return unsafe();
  auto parent = definition_parent(root, uid, definition.location, true);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return unsafe();
  const auto& [folder, name] = **parent;
  if (!valid_name(name)) return unsafe();
  // A file already there must pass the test before it may be replaced; an absent one comes back as
  // an empty optional and does not stop the write.
  if (auto existing = open_existing(folder.get(), name, uid); !existing)
    return std::unexpected(existing.error());

  const auto temporary = [] {
    return fmt::format(".tarno-service-{}-{}.tmp", ::getpid(), core::Uuid::new_v4().to_string());
  };
  // The new file must pass the test every definition file is read with.
  if (!files::replace_at(folder.get(), name, bytes, temporary,
                         [&](int file) { return safe_file(file, uid); }))
    return unsafe();
  // Opened again by name, so that success means the name leads to a file that passes the test; an
  // absent file is a failure at this point.
  auto target = open_existing(folder.get(), name, uid);
  if (!target || !*target) return unsafe();
  return {};
}

// An absent file counts as removed, so repeating a removal succeeds. Contents that differ by even
// one byte give DefinitionDrift and the file stays.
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
  auto bytes = files::read_all(file->get(), kMaxDefinitionBytes);
  if (!bytes) return unsafe();
  if (*bytes != definition.contents) return std::unexpected(PlatformServiceError::DefinitionDrift);
  // unlinkat goes by name and not by descriptor, so the name is opened again and its device and
  // inode are compared with the file that was read; a different file found there is kept. A name
  // that has vanished since is an error here, unlike at the first open.
  auto again = open_file_at(folder.get(), name);
  if (!again) return unsafe();
  struct stat now_info {};
  if (::fstat(again->get(), &now_info) != 0) return unsafe();
  if (now_info.st_dev != read_info.st_dev || now_info.st_ino != read_info.st_ino) return unsafe();
  if (auto removed = unlink_at(folder.get(), name); !removed) return removed;
  // The removal is a change to the folder's entries; without this flush a crash could bring the
  // name back.
  if (!files::flush(folder.get())) return unsafe();
  return {};
}

// Works on the text alone and opens nothing. Splitting serves as a check, and the path is joined
// as given, so "a//b" keeps its double slash.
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
