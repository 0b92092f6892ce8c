/*
 * Turns an open folder handle into a name-sorted list, using up the handle on the way, and turns
 * errno values into text.
 */
#include "chat_runner/tools/folder_entries.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarno::chat_runner::tools {

std::expected<std::vector<FolderEntry>, int> read_folder_entries(files::UniqueFd folder) {
  DIR* dir = ::fdopendir(folder.get());
  if (dir == nullptr) return std::unexpected(errno);
  folder.release();  // the stream owns it now
  std::vector<FolderEntry> entries;
  int error = 0;
  while (true) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be zero before the call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    entries.push_back(FolderEntry{name, entry->d_type});
  }
  ::closedir(dir);
  // Saved before closedir, which may change errno; a listing cut short by an error is dropped
  // whole.
  if (error != 0) return std::unexpected(error);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::string os_error_text(int error) {
  return std::strerror(error);
}

}  // namespace tarno::chat_runner::tools
