#include "api/token_storage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "files/descriptor_io.hpp"
#include "files/replace_file.hpp"
#include "files/unique_fd.hpp"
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
// The error a test has remove() fail with; 0 when none.
std::atomic<int> forced_removal_error{0};

// Creates each missing folder of `folder` with mode 0700; existing ones are left as they are.
std::expected<void, StorageError> make_folders(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(
          StorageError{files::describe("cannot create the folder", prefix, errno)});
  }
  return {};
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
  files::UniqueFd listing_fd(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!listing_fd.valid()) return;
  DIR* listing = ::fdopendir(listing_fd.get());
  if (!listing) return;
  listing_fd.release();  // the listing closes it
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
  files::UniqueFd dir(
      ::open(file->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!dir.valid() || ::fstat(dir.get(), &info) != 0 || !private_to_user(info)) return std::nullopt;
  // Non-blocking, so that a FIFO put at the path cannot hold the open.
  files::UniqueFd fd(
      ::openat(dir.get(), kFileName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !private_to_user(info) || static_cast<std::size_t>(info.st_size) > kMaxFileSize)
    return std::nullopt;
  // A file that grew past the cap while it was read is refused too.
  auto text = files::read_all(fd.get(), kMaxFileSize);
  if (!text) return std::nullopt;
  std::optional<SecretText> token;
  if (json::is_valid_utf8(*text)) {
    const auto trimmed = json::trim_unicode_white_space(*text);
    if (!trimmed.empty()) token.emplace(trimmed);
  }
  wipe(*text);
  return token;
}

std::expected<void, StorageError> store(std::string_view token) {
  const auto file = path();
  if (!file)
    return std::unexpected(StorageError{
        "there is no place for the session token file: HOME is not set to an absolute folder"});
  const auto folder = file->parent_path();
  if (auto made = make_folders(folder); !made) return made;
  files::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid())
    return std::unexpected(StorageError{files::describe("cannot open the folder", folder, errno)});
  remove_temporaries(dir.get(), std::chrono::system_clock::now() - kStaleAfter);

  const auto replaced = files::replace_at(dir.get(), kFileName, token, [] {
    return std::string(kTemporaryPrefix) + files::random_hex(16);
  });
  if (replaced) return {};
  const auto [step, error] = replaced.error();
  switch (step) {
    case files::ReplaceStep::create:
      return std::unexpected(
          StorageError{files::describe("cannot create a file in", folder, error)});
    case files::ReplaceStep::rename:
      return std::unexpected(StorageError{files::describe("cannot replace", *file, error)});
    case files::ReplaceStep::flush_folder:
      return {};  // the rename itself is durable only once the folder is synced; best effort
    default:
      return std::unexpected(StorageError{files::describe("cannot write", *file, error)});
  }
}

std::expected<void, StorageError> remove() {
  const auto file = path();
  if (!file) return {};
  // Signing out leaves no copy of the token behind, not even a killed store's temporary.
  if (files::UniqueFd dir(
          ::open(file->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      dir.valid())
    remove_temporaries(dir.get(), std::nullopt);
  if (const int forced = forced_removal_error.load(); forced != 0)
    return std::unexpected(StorageError{files::describe("cannot delete", *file, forced)});
  if (::unlink(file->c_str()) != 0 && errno != ENOENT)
    return std::unexpected(StorageError{files::describe("cannot delete", *file, errno)});
  return {};
}

namespace testing {

FailedRemoval::FailedRemoval(int error) {
  forced_removal_error.store(error);
}
FailedRemoval::~FailedRemoval() {
  forced_removal_error.store(0);
}

}  // namespace testing

}  // namespace tarno::api::storage
