#pragma once

// The folders of a browser session (its storage root, socket folder and profile) belong to the
// Station's user alone and are never reached through a symbolic link.

#include <expected>
#include <filesystem>
#include <string_view>

#include "chat_runner/providers/provider_error.hpp"

namespace tarno::chat_runner::providers {

std::expected<void, ProviderError> verify_private_dir(const std::filesystem::path& path);
// For the shared storage root, which may already exist.
std::expected<void, ProviderError> create_private_dir(const std::filesystem::path& path);
// For a session's own folder, which must not exist yet.
std::expected<void, ProviderError> create_new_private_dir(const std::filesystem::path& path);

// Removes "{name}.sock", "{name}.pid", "{name}.port" and "{name}.stream" in `directory`,
// ignoring every failure. Blocking.
void remove_stale_transport(const std::filesystem::path& directory, std::string_view name);

}  // namespace tarno::chat_runner::providers
