#pragma once

// The managed service's reader of "config.json": only a private folder and file of this user
// are read, so that nobody else can have chosen what the background service runs.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "station/config/local_config.hpp"
#include "station/managed_service/managed_service_error.hpp"

namespace tarno::station::managed_service {

inline constexpr std::uintmax_t kMaxManagedConfigBytes = 1'048'576;

// "config.json" of the absolute configuration folder `folder`, which must be a real folder of
// this user with no group or other bits (UnsafeLocalFile otherwise); the file must pass the
// private-file test and hold at most kMaxManagedConfigBytes (InvalidLocalConfiguration).
std::expected<LocalConfig, ManagedServiceError> read_managed_config(
    const std::filesystem::path& folder);

}  // namespace tarno::station::managed_service
