#pragma once

// The Station's small private files (credentials, the terminal-result cache) through the files
// package's reader and writer (owner-only, replaced whole so that a crash never leaves a torn
// file; its header gives the contract), with failures as the runtime's errors.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat_runner/runner_error.hpp"
#include "files/private_file.hpp"

namespace tarno::chat_runner {

using files::kPrivateFileReadCapBytes;

// None only when the file does not exist; a file that is there but cannot be read is an error.
std::expected<std::optional<std::string>, RunnerError> read_private_file(
    const std::filesystem::path& path, std::size_t max_bytes = kPrivateFileReadCapBytes);

// Why a write failed, and whether the new content is already in place: a caller that keeps the
// file's content in memory follows the file, not the report.
struct PrivateFileError {
  std::string message;
  bool replaced = false;  // the rename happened; only the folder entry's durability is in doubt

  operator RunnerError() const { return RunnerError{message}; }
};

std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes);
std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::string_view bytes);

}  // namespace tarno::chat_runner
