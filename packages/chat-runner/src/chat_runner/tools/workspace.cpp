/*
 * Turns requested paths into canonical paths beneath the configured roots and refuses the rest.
 * Workspace::open canonicalises the roots and opens a handle on each one it keeps; resolve then
 * applies the text rules and tries those roots in order until one accepts or fails. A working
 * directory goes through resolve and is then opened from its root's handle, so a change after the
 * check is noticed. chamber_relative_path applies text rules alone and doesn't touch the disk.
 */
#include "chat_runner/tools/workspace.hpp"

#include <fcntl.h>

#include <limits>

namespace tarno::chat_runner::tools {
namespace {

namespace fs = std::filesystem;

// Compares whole components: "/w/ab" doesn't start with "/w/a", though a plain text prefix test
// would say so.
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

// A NUL byte ends the text the kernel sees, so "..\0/x" would be checked as one odd name and
// opened as "..": such a request is refused before anything looks at it.
bool holds_nul(std::string_view request) {
  return request.find('\0') != std::string_view::npos;
}

// The request as it may appear in a sentence: NUL bytes written as "\0".
std::string shown(std::string_view request) {
  std::string out;
  for (const char c : request) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

RunnerError escapes(std::string_view request) {
  return RunnerError{"path escapes the workspace: " + shown(request)};
}

// The one path rule of every request, applied before anything is opened: split at "/", empty
// and "." segments dropped, ".." refused whatever the folders hold (a request never steps up).
// Nothing left is ".", the first root itself. "x/." thus names what "x" names.
std::expected<std::string, RunnerError> plain_relative(std::string_view request) {
  std::string out;
  std::size_t start = 0;
  // `start` may equal the size after a trailing "/", which gives one last empty segment that is
  // dropped: "a//./b/" becomes "a/b".
  while (start <= request.size()) {
    const auto slash = request.find('/', start);
    const auto end = slash == std::string_view::npos ? request.size() : slash;
    const auto part = request.substr(start, end - start);
    if (part == "..") return std::unexpected(escapes(request));
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (out.empty()) out = ".";
  return out;
}

// A leading "/" or "\" is refused on all platforms, whether or not the platform's own path rules
// call it absolute.
bool absolute_request(std::string_view request) {
  return fs::path(request).is_absolute() ||
         (!request.empty() && (request.front() == '/' || request.front() == '\\'));
}

// `relative` is the request after the path rule; the messages show the request itself.
std::expected<fs::path, RunnerError> resolve_in(const WorkspaceRoot& root, std::string_view relative,
                                                std::string_view request, bool& accepted) {
  accepted = false;
  const fs::path candidate = root.path / fs::path(relative);
  std::error_code error;
  const fs::path canonical = fs::canonical(candidate, error);
  if (!error) {
    // canonical() has followed the links, so a link inside the root that leads out of it is caught
    // here.
    if (!starts_with_components(canonical, root.path)) return {};
    accepted = true;
    return canonical;
  }
  // The leaf may not exist yet: confine its folder instead.
  fs::path normal = candidate;
  if (!normal.has_filename()) normal = normal.parent_path();  // "dir/" names dir
  const fs::path parent = normal.parent_path();
  const fs::path name = normal.filename();
  if (parent.empty() || name.empty() || name == "." || name == "..") return {};
  const fs::path canonical_parent = fs::canonical(parent, error);
  if (error || !starts_with_components(canonical_parent, root.path)) return {};
  const fs::path joined = canonical_parent / name;
  // The full path didn't resolve, yet a link stands at the name, so its target can't be reached.
  // Accepting it as a new file would let a write land wherever the link points.
  const auto status = fs::symlink_status(joined, error);
  if (!error && fs::is_symlink(status))
    return std::unexpected(
        RunnerError{"path is a symlink that escapes the workspace: " + std::string(request)});
  accepted = true;
  return joined;
}

}  // namespace

// Roots that can't be resolved or opened are skipped, but keep their place in the numbering: if
// the second of three fails, the others have indexes 0 and 2 and configured_root_count is still 3.
Workspace Workspace::open(std::span<const fs::path> root_paths) {
  Workspace workspace;
  workspace.configured_root_count = root_paths.size();
  for (std::size_t position = 0; position < root_paths.size(); ++position) {
    if (position > std::numeric_limits<std::uint32_t>::max()) break;
    std::error_code error;
    fs::path canonical = fs::canonical(root_paths[position], error);
    if (error) continue;
    files::UniqueFd dir(::open(canonical.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) continue;
    // The handle is shared, so copies of a root use one open folder, closed with the last of them.
    workspace.roots.push_back(WorkspaceRoot{std::move(canonical),
                                            std::make_shared<const files::UniqueFd>(std::move(dir)),
                                            static_cast<std::uint32_t>(position)});
  }
  return workspace;
}

std::expected<fs::path, RunnerError> Workspace::resolve(std::string_view request) const {
  if (holds_nul(request)) return std::unexpected(escapes(request));
  if (absolute_request(request))
    return std::unexpected(RunnerError{"absolute paths are not allowed: " + std::string(request)});
  const auto relative = plain_relative(request);
  if (!relative) return std::unexpected(relative.error());
  for (const auto& root : roots) {
    bool accepted = false;
    auto resolved = resolve_in(root, *relative, request, accepted);
    // Root order decides: for a new "docs/a.md", the first root that holds a "docs" folder within
    // its bounds takes it.
    if (!resolved || accepted) return resolved;
  }
  return std::unexpected(escapes(request));
}

// No request means the first root that could be opened; a given one must resolve to an existing
// folder.
std::expected<fs::path, RunnerError> Workspace::resolve_working_directory(
    std::optional<std::string_view> request) const {
  if (!request) {
    if (roots.empty()) return std::unexpected(RunnerError{"no readable workspace root configured"});
    return roots.front().path;
  }
  auto resolved = resolve(*request);
  if (!resolved) return resolved;
  std::error_code error;
  if (!fs::is_directory(*resolved, error))
    return std::unexpected(RunnerError{"shell cwd is not a directory: " + std::string(*request)});
  return resolved;
}

std::expected<files::UniqueFd, RunnerError> Workspace::open_working_directory(
    std::optional<std::string_view> request) const {
  auto resolved = resolve_working_directory(request);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const std::string shown_request = request ? shown(*request) : std::string(".");
  for (const auto& root : roots) {
    if (!starts_with_components(*resolved, root.path)) continue;
    // Relative to the root "/w", the path "/w/a/b" gives "a/b" and the root itself gives ".".
    const auto relative = resolved->lexically_relative(root.path);
    // The resolved path is canonical and so held no links when checked; a link met now was put
    // there afterwards, and the open fails instead of following it.
    auto opened = open_beneath_no_links(root.folder(), relative.string(),
                                        O_RDONLY | O_DIRECTORY);
    if (!opened)
      return std::unexpected(
          RunnerError{"shell cwd changed while it was opened: " + shown_request});
    return std::move(*opened);
  }
  return std::unexpected(RunnerError{"path escapes the workspace: " + shown_request});
}

std::vector<fs::path> Workspace::canonical_roots() const {
  std::vector<fs::path> paths;
  paths.reserve(roots.size());
  for (const auto& root : roots) paths.push_back(root.path);
  return paths;
}

std::expected<std::string, RunnerError> chamber_relative_path(std::string_view request) {
  if (holds_nul(request)) return std::unexpected(escapes(request));
  // A ":" in second place is refused on all platforms, so "C:x" fails, and so does a plain name
  // such as "a:b".
  if (fs::path(request).is_absolute() || (request.size() >= 2 && request[1] == ':') ||
      (!request.empty() && (request.front() == '/' || request.front() == '\\')))
    return std::unexpected(RunnerError{"paths must be relative to the Chamber"});
  return plain_relative(request);
}

}  // namespace tarno::chat_runner::tools
