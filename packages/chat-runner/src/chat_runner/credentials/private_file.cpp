/*
 * Forwards reads and writes to the files package and rewraps its failures as this namespace's
 * error types.
 */
#include "chat_runner/credentials/private_file.hpp"

#include <utility>

namespace tarno::chat_runner {
namespace {

// Carries the replaced flag along with the message, since a write can report failure after the new
// content is in place.
PrivateFileError runner_error(files::PrivateFileError error) {
  return PrivateFileError{std::move(error.message), error.replaced};
}

}  // namespace

std::expected<std::optional<std::string>, RunnerError> read_private_file(
    const std::filesystem::path& path, std::size_t max_bytes) {
  auto read = files::read_private_file(path, max_bytes);
  if (!read) return std::unexpected(RunnerError{std::move(read.error().message)});
  // The inner optional passes through unchanged, so a missing file stays a success that holds
  // none, apart from the error branch above.
  return std::move(*read);
}

std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes) {
  auto written = files::persist_private_file(path, bytes);
  if (!written) return std::unexpected(runner_error(std::move(written.error())));
  return {};
}

std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::string_view bytes) {
  auto written = files::persist_private_file(path, bytes);
  if (!written) return std::unexpected(runner_error(std::move(written.error())));
  return {};
}

}  // namespace tarno::chat_runner
