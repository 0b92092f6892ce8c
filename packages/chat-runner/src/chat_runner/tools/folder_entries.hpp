#pragma once

// The entries of an open folder, as the folder reports them.

#include <expected>
#include <string>
#include <vector>

#include "files/unique_fd.hpp"

namespace tarno::chat_runner::tools {

struct FolderEntry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_LNK, DT_REG, DT_UNKNOWN ...
};

// Every entry but "." and "..", sorted by name byte by byte. The folder is read from its start
// and closed. The error is the errno value.
std::expected<std::vector<FolderEntry>, int> read_folder_entries(files::UniqueFd folder);

// The operating system's text for an errno value.
std::string os_error_text(int error);

}  // namespace tarno::chat_runner::tools
