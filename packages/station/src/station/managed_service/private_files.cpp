/*
 * Opens, checks and fills files and folders meant for the effective user alone. The checks use
 * fstat on an open descriptor instead of a path, so the object tested is the one later read or
 * written through it; an open must therefore come first. A wrong type, owner or permission bit
 * gives UnsafeLocalFile, while a failed system call is reported with its error number.
 */
#include "station/managed_service/private_files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/descriptor_io.hpp"
#include "json/write.hpp"

namespace tarno::station::managed_service {
namespace {

using Kind = ManagedServiceErrorKind;

std::unexpected<ManagedServiceError> unsafe_private_file() {
  return std::unexpected(ManagedServiceError(Kind::UnsafeLocalFile));
}
std::unexpected<ManagedServiceError> private_file_io(int error) {
  return std::unexpected(
      ManagedServiceError::from_io(std::error_code(error, std::generic_category())));
}

// The open failure as the store reports it: a link is unsafe_private_file, the rest is the system's error.
std::unexpected<ManagedServiceError> open_failure(int error) {
  return error == ELOOP ? unsafe_private_file() : private_file_io(error);
}

// Looks at the group and other bits only: 0600 and 0700 pass, 0640 does not.
bool closed_to_others(const struct stat& info) {
  return (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

std::expected<void, ManagedServiceError> write_all(int file, std::string_view bytes) {
  if (!files::write_all(file, bytes)) return private_file_io(errno);
  return {};
}

std::expected<UniqueFd, ManagedServiceError> open_directory_no_follow(
    const std::filesystem::path& path) {
  const auto& text = path.native();
  // c_str() ends at the first zero byte, so without this test a longer path would open as its
  // shorter beginning.
  if (text.find('\0') != std::string::npos) return unsafe_private_file();
  // O_NOFOLLOW concerns only the last name; links earlier in the path are still followed.
  UniqueFd fd(::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return open_failure(errno);
  return fd;
}

std::expected<UniqueFd, ManagedServiceError> open_private_no_follow_at(int directory,
                                                                       std::string_view name,
                                                                       bool create,
                                                                       bool exclusive) {
  // An absolute name would make openat ignore `directory`, and a zero byte would cut the name
  // short.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return unsafe_private_file();
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  // Pass `exclusive` only together with `create`: POSIX leaves O_EXCL without O_CREAT undefined.
  if (exclusive) flags |= O_EXCL;
  const std::string terminated(name);
  // The mode applies only to a file created by this call. An existing one keeps its bits, which
  // validate_private_file can test.
  UniqueFd fd(::openat(directory, terminated.c_str(), flags, 0600));
  if (!fd.valid()) return open_failure(errno);
  return fd;
}

std::expected<void, ManagedServiceError> harden_private_directory_handle(int directory) {
  struct stat info {};
  if (::fstat(directory, &info) != 0) return private_file_io(errno);
  // The owner is tested before the mode is changed, since a privileged process could otherwise
  // change another user's folder.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return unsafe_private_file();
  if (::fchmod(directory, 0700) != 0) return private_file_io(errno);
  return {};
}

std::expected<void, ManagedServiceError> validate_private_directory_handle(int directory) {
  struct stat info {};
  if (::fstat(directory, &info) != 0) return private_file_io(errno);
  if (!S_ISDIR(info.st_mode) || !closed_to_others(info) || info.st_uid != ::geteuid())
    return unsafe_private_file();
  return {};
}

std::expected<void, ManagedServiceError> validate_private_file(int file) {
  struct stat info {};
  if (::fstat(file, &info) != 0) return private_file_io(errno);
  if (!S_ISREG(info.st_mode) || !closed_to_others(info) || info.st_uid != ::geteuid())
    return unsafe_private_file();
  return {};
}

std::expected<void, ManagedServiceError> write_locked_json(int file, const LeaseRecord& record) {
  // Serialized before the file is touched, so a failure here leaves the old content in place.
  auto text = json::to_text(record);
  if (!text) return std::unexpected(ManagedServiceError::from_json(text.error().message));
  if (::ftruncate(file, 0) != 0) return private_file_io(errno);
  // ftruncate does not move the position. After a read of 120 bytes, writing without this seek
  // would put 120 zero bytes before the JSON.
  if (::lseek(file, 0, SEEK_SET) != 0) return private_file_io(errno);
  if (auto written = write_all(file, *text); !written) return written;
  if (!files::flush(file)) return private_file_io(errno);
  return {};
}

std::expected<std::string, ManagedServiceError> read_whole_file(int file) {
  auto content = files::read_all(file);
  // read_all returns the error number itself, so errno is not consulted.
  if (!content) return private_file_io(content.error());
  return std::move(*content);
}

}  // namespace tarno::station::managed_service
