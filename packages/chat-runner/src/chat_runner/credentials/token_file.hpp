#pragma once

// Credentials kept as small text files: a token, a 32-byte key in standard Base64 or a
// Station id. Surrounding white space is ignored and a blank file counts as none.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chat_runner/credentials/credential_key.hpp"
#include "chat_runner/runner_error.hpp"
#include "core/domain/identifiers.hpp"

namespace tarno::chat_runner {

// The largest file each reader takes: a token with room to spare, and a key or an id with white
// space around it. A larger file is refused unread.
inline constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;
inline constexpr std::size_t kMaxKeyFileBytes = 1024;

// The file's text without surrounding Unicode white space; none when the file does not exist
// or is blank. A file that exists but cannot be read, is larger than `max_bytes` or is not UTF-8
// is an error: treating it as absent would make the Station create and store a new credential
// over it.
std::expected<std::optional<std::string>, RunnerError> read_token_file(
    const std::filesystem::path& path, std::size_t max_bytes = kMaxTokenFileBytes);

// `text` as standard Base64 with canonical padding of exactly 32 bytes, else
// "Station {name} has invalid encoding" or "Station {name} has invalid length".
std::expected<CredentialKey, RunnerError> decode_credential_key(std::string_view text,
                                                                std::string_view name);
// The 44 characters of `key` in standard Base64 with padding.
std::string encode_credential_key(const CredentialKey& key);

// read_token_file, then decode_credential_key of its text under `name`.
std::expected<std::optional<CredentialKey>, RunnerError> read_credential_key_file(
    const std::filesystem::path& path, std::string_view name);
// read_credential_key_file under the name "device key".
std::expected<std::optional<CredentialKey>, RunnerError> read_device_key_file(
    const std::filesystem::path& path);
// read_token_file, then a UUID in any accepted form, else "Station identity has invalid
// encoding".
std::expected<std::optional<core::StationId>, RunnerError> read_station_id_file(
    const std::filesystem::path& path);

}  // namespace tarno::chat_runner
