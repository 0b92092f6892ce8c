#pragma once

// Whole-file reads and in-place replacement on open files, shared by the file tools.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tarno::chat_runner::tools {

// Reads from the current offset until end of file or `limit` bytes, whichever comes first;
// `size_hint` (the size the metadata gave) sizes the buffer. The error is the errno value.
std::expected<std::string, int> read_up_to(int fd, std::size_t limit, std::size_t size_hint);

// Rewinds, writes all of `bytes`, truncates the file to their length and flushes it to stable
// storage. The error is the errno value.
std::expected<void, int> replace_content(int fd, std::string_view bytes);

// Flushes a folder's entries to stable storage (files::flush_folder): reopens "." beneath the
// folder handle, flushes and closes it. The error is the errno value.
std::expected<void, int> sync_directory(int folder);

}  // namespace tarno::chat_runner::tools
