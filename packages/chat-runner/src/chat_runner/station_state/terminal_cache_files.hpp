#pragma once

// File operations of the terminal-result cache: private files created whole through a
// temporary name, appends flushed to stable storage, reads at a place, and reading a file line
// by line without holding it in memory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chat_runner/runner_error.hpp"
#include "files/unique_fd.hpp"

namespace tarno::chat_runner::station_state {

using files::UniqueFd;

RunnerError io_error(std::string_view what, const std::filesystem::path& where, int error);

// Creates the folder and its missing ancestors and makes it private (0700, best effort).
std::expected<void, RunnerError> make_private_folder(const std::filesystem::path& folder);

// Opens an existing file without following a link: read only, or for reading and appending.
std::expected<UniqueFd, RunnerError> open_existing(const std::filesystem::path& path, bool append);
// The same, read only; none when there is no such file.
std::expected<std::optional<UniqueFd>, RunnerError> open_if_present(
    const std::filesystem::path& path);
// The whole rest of the file, refused past `max_bytes`.
std::expected<std::string, RunnerError> read_rest(int fd, const std::filesystem::path& path,
                                                  std::uint64_t max_bytes);

// Flushes a folder's entries, so that a rename or an unlink in it is durable; a file system
// that cannot flush a folder has nothing more to do.
std::expected<void, RunnerError> flush_folder(const std::filesystem::path& folder);

// Writes all of `bytes` at the end of the file opened for appending, then, with `flush`,
// flushes its data (and so everything written to it before). A failure cuts the file back to
// `end` (its size before) so no partial record stays; false in `restored` when even that failed.
std::expected<void, RunnerError> append_record(int fd, const std::filesystem::path& path,
                                               std::uint64_t end, std::string_view bytes,
                                               bool flush, bool& restored);

// Exactly `size` bytes at `offset`; fewer (the file is shorter) fails.
std::expected<std::string, RunnerError> read_at(int fd, const std::filesystem::path& path,
                                                std::uint64_t offset, std::uint64_t size);

// ".{name}.{32 hex digits}.tmp": the temporary name of a file written whole at `path`.
bool is_temporary_of(std::string_view name, std::string_view file_name);

// A new private file (0600) written under a temporary name in the same folder and put in place
// by `commit` (flush, rename): a crash leaves either the old file or the new one, and the new
// one for sure once its folder is flushed. Dropped without `commit`, the temporary file is
// removed.
class AtomicFile {
 public:
  static std::expected<AtomicFile, RunnerError> create(const std::filesystem::path& path);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  std::expected<void, RunnerError> write(std::string_view bytes);
  std::uint64_t size() const { return size_ + buffer_.size(); }
  std::expected<void, RunnerError> commit();

 private:
  AtomicFile(std::filesystem::path path, std::filesystem::path temporary, UniqueFd fd);
  std::expected<void, RunnerError> drain();

  std::filesystem::path path_, temporary_;
  UniqueFd fd_;
  std::string buffer_;
  std::uint64_t size_ = 0;
};

// Reads a file from its start, one newline-ended line at a time; what follows the last newline
// comes last, as a line without one. A line longer than `max_line` bytes is refused as soon as
// that many have been read.
class LineReader {
 public:
  LineReader(int fd, const std::filesystem::path& path, std::uint64_t max_line)
      : fd_(fd), path_(path), max_line_(max_line) {}

  struct Line {
    std::uint64_t offset = 0;
    std::string_view text;  // newline included when there is one; valid until the next call
  };
  // None at the end of the file.
  std::expected<std::optional<Line>, RunnerError> next();

 private:
  std::expected<bool, RunnerError> fill();  // false at the end of the file

  int fd_;
  std::filesystem::path path_;
  std::uint64_t max_line_;
  std::string buffer_;
  std::size_t start_ = 0;     // of the unread part of the buffer
  std::uint64_t offset_ = 0;  // of buffer_[start_] in the file
  bool end_ = false;
};

}  // namespace tarno::chat_runner::station_state
