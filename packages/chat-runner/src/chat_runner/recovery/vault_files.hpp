#pragma once

// Small POSIX helpers of the vault and the recoverable file tools: an owning descriptor, whole
// writes and reads, and the full flush to stable storage.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarno::chat_runner::recovery {

// The name prefix of a write-once file's temporary; readers skip such names.
inline constexpr std::string_view kTemporaryPrefix = ".tmp-";

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the result (errno set on failure).
  bool close();

 private:
  int fd_ = -1;
};

// False with errno set on failure; an interrupted call is retried.
bool write_all(int fd, std::string_view bytes);
// fsync, retried when interrupted.
bool full_flush(int fd);
// Reads from the current offset to the end, at most `limit` bytes (none with errno set on
// failure). A caller that needs to tell "too long" apart asks for one byte more than it allows.
std::optional<std::string> read_up_to(int fd, std::size_t limit);

}  // namespace tarno::chat_runner::recovery
