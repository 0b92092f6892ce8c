#pragma once

// What the vault and the recoverable file tools read and write with: the files package's
// descriptor and whole writes, and a read that stops at a limit.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/descriptor_io.hpp"
#include "files/unique_fd.hpp"

namespace tarno::chat_runner::recovery {

// The name prefix of a write-once file's temporary; readers skip such names.
inline constexpr std::string_view kTemporaryPrefix = ".tmp-";

using files::UniqueFd;
using files::write_all;

// Reads from the current offset to the end, at most `limit` bytes (none with errno set on
// failure). A caller that needs to tell "too long" apart asks for one byte more than it allows.
std::optional<std::string> read_up_to(int fd, std::size_t limit);

}  // namespace tarno::chat_runner::recovery
