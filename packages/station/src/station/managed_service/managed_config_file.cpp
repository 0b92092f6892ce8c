/*
 * Loads the configuration in steps that each narrow what can be read: the folder is examined by
 * path, opened, and examined again through its descriptor, then the file is opened relative to
 * that descriptor, checked, size-limited and parsed. The order matters, because every later step
 * works on the already opened object and not on a path that could be replaced meanwhile.
 */
#include "station/managed_service/managed_config_file.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "json/read.hpp"
#include "station/managed_service/private_files.hpp"

namespace tarno::station::managed_service {
namespace {

using Kind = ManagedServiceErrorKind;

// Takes the errno value as an argument, so call it directly after the failing system call.
std::unexpected<ManagedServiceError> config_file_io(int error) {
  return std::unexpected(
      ManagedServiceError::from_io(std::error_code(error, std::generic_category())));
}

}  // namespace

std::expected<LocalConfig, ManagedServiceError> read_managed_config(
    const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return std::unexpected(ManagedServiceError(Kind::UnsafeLocalFile));
  struct stat by_path {};
  // lstat does not follow a link in the last place, so a link to a folder is refused as not being
  // a folder.
  if (::lstat(folder.c_str(), &by_path) != 0) return config_file_io(errno);
  if (!S_ISDIR(by_path.st_mode)) return std::unexpected(ManagedServiceError(Kind::UnsafeLocalFile));
  auto directory = open_directory_no_follow(folder);
  if (!directory) return std::unexpected(std::move(directory.error()));
  struct stat opened {};
  if (::fstat(directory->get(), &opened) != 0) return config_file_io(errno);
  // Repeats the folder test on what was really opened, since the path may have changed after
  // lstat. The mask 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and is
  // refused.
  if (!S_ISDIR(opened.st_mode) || opened.st_uid != ::geteuid() || (opened.st_mode & 077) != 0)
    return std::unexpected(ManagedServiceError(Kind::UnsafeLocalFile));

  auto file = open_private_no_follow_at(directory->get(), "config.json", false, false);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto private_file = validate_private_file(file->get()); !private_file)
    return std::unexpected(std::move(private_file.error()));
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return config_file_io(errno);
  // A file of exactly 1,048,576 bytes passes and one byte more does not. Testing before the read
  // avoids loading a huge file into memory.
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxManagedConfigBytes)
    return std::unexpected(ManagedServiceError(Kind::InvalidLocalConfiguration));
  auto text = read_whole_file(file->get());
  if (!text) return std::unexpected(std::move(text.error()));
  // The file may have grown since it was examined; the bound holds for what was read.
  if (text->size() > kMaxManagedConfigBytes)
    return std::unexpected(ManagedServiceError(Kind::InvalidLocalConfiguration));
  auto config = json::from_text<LocalConfig>(*text);
  if (!config) return std::unexpected(ManagedServiceError::from_json(config.error().message));
  return std::move(*config);
}

}  // namespace tarno::station::managed_service
