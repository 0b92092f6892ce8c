#pragma once

// Names of the Station's private files beside its state file.

#include <filesystem>
#include <string_view>

namespace tarno::chat_runner {

// "{stem}.{suffix}" in place of the last component of `state_path`. The stem is that
// component when it is a file name in UTF-8, else "station"; a path without a file name (one
// that ends in "..") gets the name appended instead. A trailing separator is ignored.
std::filesystem::path state_sibling(const std::filesystem::path& state_path,
                                    std::string_view suffix);

}  // namespace tarno::chat_runner
