#pragma once

// Every read, write and removal of a service definition file. Each walks the definition's
// relative path from the trusted home folder's handle one folder at a time, never following a
// symbolic link and checking owner and permissions at every step, so a link, a hard-linked file,
// a folder others may write or a file of another user is never read, replaced or removed.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/unique_fd.hpp"
#include "station/background_service/background_service.hpp"
#include "station/platform_service/platform_service_error.hpp"

namespace tarno::station::platform_service {

inline constexpr std::size_t kMaxDefinitionBytes = 1'048'576;

// The canonical home folder and its open handle, verified once by whoever builds it.
struct TrustedRoot {
  std::filesystem::path path;
  std::shared_ptr<const files::UniqueFd> handle;

  // Opens `path` as a folder without following a link at its last name.
  static std::expected<TrustedRoot, PlatformServiceError> open(const std::filesystem::path& path);
};

enum class DefinitionState { Absent, Matches, Differs };

// The names of a relative path; a root, a leading "." or ".." anywhere is UnsafeDefinition.
std::expected<std::vector<std::string>, PlatformServiceError> safe_relative_components(
    std::string_view relative_path);

// The open folder of the definition file and the file's name; none when a folder on the way
// does not exist and `create` is false (with `create` missing folders are made at 0700).
std::expected<std::optional<std::pair<files::UniqueFd, std::string>>, PlatformServiceError>
definition_parent(const TrustedRoot& root, uid_t uid,
                  const background_service::DefinitionLocation& location, bool create);

std::expected<std::optional<std::string>, PlatformServiceError> read_definition(
    const TrustedRoot& root, uid_t uid, const background_service::ServiceDefinition& definition);

std::expected<DefinitionState, PlatformServiceError> definition_state(
    const TrustedRoot& root, uid_t uid, const background_service::ServiceDefinition& definition);

// Replaces the file atomically through an exclusive temporary file in the same folder.
std::expected<void, PlatformServiceError> write_definition_bytes(
    const TrustedRoot& root, uid_t uid, const background_service::ServiceDefinition& definition,
    std::string_view bytes);

// Removes the file only when it holds exactly the definition's contents and is still the file
// that was read; a missing file or folder is success.
std::expected<void, PlatformServiceError> remove_exact_definition(
    const TrustedRoot& root, uid_t uid, const background_service::ServiceDefinition& definition);

std::expected<std::filesystem::path, PlatformServiceError> absolute_definition_path(
    const TrustedRoot& root, const background_service::DefinitionLocation& location);

}  // namespace tarno::station::platform_service
