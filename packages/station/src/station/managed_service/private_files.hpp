#pragma once

// The low-level steps of the managed service's private files: folders and files opened without
// following a symbolic link, files reached only relative to an open folder, and the owner and
// permission tests. What fails a test is refused, never repaired (except a private folder's own
// bits, which are set to 0700).

#include <expected>
#include <filesystem>
#include <string_view>

#include "files/unique_fd.hpp"
#include "station/managed_service/lease_record.hpp"
#include "station/managed_service/managed_service_error.hpp"

namespace tarno::station::managed_service {

using files::UniqueFd;

// Read-only, as a folder, close-on-exec; a link at the last name (or a zero byte) is
// UnsafeLocalFile, any other failure Io.
std::expected<UniqueFd, ManagedServiceError> open_directory_no_follow(
    const std::filesystem::path& path);

// For reading and writing relative to `directory`, without following a link, close-on-exec;
// created at 0600 when asked, exclusively when asked. A name with "/" or a zero byte, or a link,
// is UnsafeLocalFile; any other failure Io (ENOENT included, for callers to tell apart).
std::expected<UniqueFd, ManagedServiceError> open_private_no_follow_at(int directory,
                                                                       std::string_view name,
                                                                       bool create, bool exclusive);

// A folder owned by the effective user; its bits are then set to 0700.
std::expected<void, ManagedServiceError> harden_private_directory_handle(int directory);
// A folder owned by the effective user with no group or other bits.
std::expected<void, ManagedServiceError> validate_private_directory_handle(int directory);
// A regular file owned by the effective user with no group or other bits.
std::expected<void, ManagedServiceError> validate_private_file(int file);

// Rewrites the whole file in place with the record's compact JSON and flushes it. The caller
// holds the file's lock; no temporary file is used.
std::expected<void, ManagedServiceError> write_locked_json(int file, const LeaseRecord& record);

// Every byte at the file's position, retrying short writes. Io on failure.
std::expected<void, ManagedServiceError> write_all(int file, std::string_view bytes);

// The whole file from its current position. Io on failure.
std::expected<std::string, ManagedServiceError> read_whole_file(int file);

}  // namespace tarno::station::managed_service
