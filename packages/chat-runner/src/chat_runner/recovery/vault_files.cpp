/*
 * Collects what a descriptor yields into one string, stopping at end of input or at the caller's
 * limit.
 */
#include "chat_runner/recovery/vault_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarno::chat_runner::recovery {

std::optional<std::string> read_up_to(int fd, std::size_t limit) {
  std::string content;
  char buffer[65536];
  while (content.size() < limit) {
    // The last chunk may not pass the limit: with 65537 allowed and a full first read, the second
    // asks for 1 byte.
    const auto want = std::min(sizeof buffer, limit - content.size());
    const auto got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace tarno::chat_runner::recovery
