/*
 * Derives the path of a file beside the state file by path arithmetic alone, without touching the
 * disk.
 */
#include "chat_runner/credentials/state_paths.hpp"

#include <string>

#include "json/format.hpp"

namespace tarno::chat_runner {

std::filesystem::path state_sibling(const std::filesystem::path& state_path,
                                    std::string_view suffix) {
  std::filesystem::path base = state_path;
  // "a/b/" and "a/b/." both name "b".
  while (base.has_relative_path() && (base.filename().empty() || base.filename() == "."))
    base = base.parent_path();

  const auto name = base.has_relative_path() ? base.filename() : std::filesystem::path();
  const bool has_name = !name.empty() && name != "..";
  // A name that is not UTF-8 still counts as a name: its folder is kept and only the stem becomes
  // "station".
  const std::string stem =
      has_name && json::is_valid_utf8(name.native()) ? name.native() : std::string("station");
  const std::string sibling = stem + "." + std::string(suffix);
  // For example, "a/.." with "device-key" gives "a/../station.device-key".
  if (!has_name) return base / sibling;
  return base.parent_path() / sibling;
}

}  // namespace tarno::chat_runner
