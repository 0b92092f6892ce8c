/*
 * Reads, lists and globs over an ordered set of workspace roots, giving JSON results or an error
 * sentence. The Workspace methods first turn the caller's path or pattern into a relative one,
 * then run the matching function under a guard that turns exceptions into an error. Read and list
 * use the first root where the path opens. Glob walks the roots in turn with one search state, so
 * its caps and its truncation mark cover the whole search and not a single root.
 */
#include "chat_runner/tools/fs_read.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "chat_runner/tools/file_io.hpp"
#include "chat_runner/tools/folder_entries.hpp"
#include "chat_runner/tools/lossy_text.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::tools {
namespace {

RunnerError unavailable(std::string_view argument) {
  return RunnerError{"path is unavailable inside the Chamber: " + std::string(argument)};
}
RunnerError os_error(int error) {
  return RunnerError{os_error_text(error)};
}

// The first root where `relative` opens with `flags`.
std::optional<files::UniqueFd> open_in_first_root(std::span<const WorkspaceRoot> roots,
                                                  std::string_view relative, int flags) {
  // Any failure to open, not only a missing name, moves on to the next root, and its errno is
  // lost, so callers can report only that the path is unavailable. The first success ends the
  // search: for a plain read, a folder in the first root hides a file of the same name in the
  // second.
  for (const auto& root : roots) {
    if (auto opened = open_beneath(root.folder(), relative, flags)) return std::move(*opened);
  }
  return std::nullopt;
}

const RunnerError kWorkerStopped{"the Chamber filesystem worker stopped"};

// A worker that dies (it threw) is reported as stopped, never as a result.
template <class F>
auto run_worker(F&& work) -> decltype(work()) {
  // `work` runs right here on the calling thread, so the lambdas may capture their caller's locals
  // by reference.
  try {
    return work();
  } catch (...) {
    return std::unexpected(kWorkerStopped);
  }
}

}  // namespace

std::expected<json::Value, RunnerError> read_capability_file(std::span<const WorkspaceRoot> roots,
                                                             std::string_view relative,
                                                             std::string_view argument) {
  // O_NONBLOCK: a FIFO must not hold the worker until a writer comes; it is refused below.
  auto file = open_in_first_root(roots, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file) return std::unexpected(unavailable(argument));
  struct stat metadata {};
  if (::fstat(file->get(), &metadata) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(metadata.st_mode))
    return std::unexpected(RunnerError{"not a file: " + std::string(argument)});
  const auto cap_message =
      RunnerError{"file exceeds the " + std::to_string(kReadCapBytes) + "-byte read cap"};
  // The reported size is checked first, so that an oversized file is refused without reading it.
  if (static_cast<std::uint64_t>(metadata.st_size) > kReadCapBytes)
    return std::unexpected(cap_message);
  // Asking for one byte more than the cap makes growth since fstat visible: a file of exactly the
  // cap passes, one byte more is refused below.
  auto bytes =
      read_up_to(file->get(), kReadCapBytes + 1, static_cast<std::size_t>(metadata.st_size));
  if (!bytes) return std::unexpected(os_error(bytes.error()));
  if (bytes->size() > kReadCapBytes) return std::unexpected(cap_message);  // it grew
  nlohmann::json out = nlohmann::json::object();
  out["content"] = lossy_utf8(std::move(*bytes));
  return json::Value(std::move(out));
}

std::expected<json::Value, RunnerError> list_capability_directory(
    std::span<const WorkspaceRoot> roots, std::string_view relative, std::string_view argument) {
  auto folder = open_in_first_root(roots, relative, O_RDONLY | O_DIRECTORY);
  if (!folder) return std::unexpected(unavailable(argument));
  auto entries = read_folder_entries(std::move(*folder));
  if (!entries) return std::unexpected(os_error(entries.error()));
  nlohmann::json list = nlohmann::json::array();
  // The entries come sorted, so the ones kept are the first by name.
  const std::size_t kept = std::min(entries->size(), kListCapEntries);
  for (std::size_t i = 0; i < kept; ++i) {
    auto& entry = (*entries)[i];
    // Only what the folder reports as a folder; a link to one is not entered by the tools.
    nlohmann::json item = nlohmann::json::object();
    item["is_dir"] = entry.type == DT_DIR;
    item["name"] = lossy_utf8(std::move(entry.name));
    list.push_back(std::move(item));
  }
  nlohmann::json out = nlohmann::json::object();
  out["entries"] = std::move(list);
  out["truncated"] = entries->size() > kListCapEntries;
  return json::Value(std::move(out));
}

std::expected<void, RunnerError> walk_capability_directory(files::UniqueFd dir,
                                                           const std::string& prefix,
                                                           const GlobPattern& pattern,
                                                           std::size_t depth, GlobSearch& search) {
  // A root is depth 0, so folders at depth kGlobMaxDepth are still read. One level deeper ends the
  // whole search and not just this branch: it returns success with the mark set, and the callers
  // stop when they see the mark.
  if (depth > kGlobMaxDepth) {
    search.truncated = true;
    return {};
  }
  const int dir_fd = dir.get();
  // Keep a second handle: the entry stream closes its own, and subfolders open relative to it.
  files::UniqueFd parent(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!parent.valid()) return std::unexpected(os_error(errno));
  // The stream is closed before any subfolder is entered, so a level of the recursion keeps only
  // `parent` open while it descends.
  auto entries = read_folder_entries(std::move(dir));
  if (!entries) return std::unexpected(os_error(entries.error()));
  for (auto& entry : *entries) {
    // A long pattern costs on every entry: the action's deadline must be able to end the walk.
    if (search.stop.stop_requested()) return std::unexpected(kWorkerStopped);
    // Tested before the entry is counted, so a search that ends with exactly the cap is complete;
    // the mark needs one more entry to turn up.
    if (search.visited >= kGlobVisitCap || search.matches.size() >= kGlobMatchCap) {
      search.truncated = true;
      return {};
    }
    ++search.visited;
    // A link has used up a visit by now, but it is neither matched nor entered, so a cycle of
    // links cannot trap the walk.
    if (entry.type == DT_LNK) continue;
    // Under the prefix "src" the entry "a.c" becomes "src/a.c". The pattern sees these raw bytes;
    // only the stored match goes through lossy_utf8.
    std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    if (pattern.matches(path)) search.matches.insert(lossy_utf8(path));
    if (entry.type != DT_DIR) continue;
    // The entry was a folder when read; if it has become a link since, O_NOFOLLOW refuses it.
    const int sub =
        ::openat(parent.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A subfolder that cannot be opened, for instance one removed since the listing, fails the
    // whole glob, and the matches found so far are not returned.
    if (sub < 0) return std::unexpected(os_error(errno));
    if (auto walked =
            walk_capability_directory(files::UniqueFd(sub), path, pattern, depth + 1, search);
        !walked)
      return walked;
    if (search.truncated) return {};
  }
  return {};
}

std::expected<json::Value, RunnerError> glob_capability_directories(
    std::span<const WorkspaceRoot> roots, const GlobPattern& pattern, std::stop_token stop) {
  GlobSearch search;
  search.stop = std::move(stop);
  for (const auto& root : roots) {
    // A handle of its own: the root's shared handle is never read as a folder stream.
    const int fd = ::openat(root.dir->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno));
    // The empty prefix makes matches relative to their root, without saying which root they came
    // from.
    if (auto walked = walk_capability_directory(files::UniqueFd(fd), "", pattern, 0, search);
        !walked)
      return std::unexpected(walked.error());
    if (search.truncated) break;
  }
  nlohmann::json matches = nlohmann::json::array();
  for (const auto& match : search.matches) matches.push_back(match);
  nlohmann::json out = nlohmann::json::object();
  out["matches"] = std::move(matches);
  out["truncated"] = search.truncated;
  return json::Value(std::move(out));
}

std::expected<json::Value, RunnerError> Workspace::fs_read(std::string_view path) const {
  auto relative = chamber_relative_path(path);
  if (!relative) return std::unexpected(relative.error());
  // The relative path is what gets opened; the caller's own spelling goes into the error texts.
  return run_worker([&] { return read_capability_file(roots, *relative, path); });
}

std::expected<json::Value, RunnerError> Workspace::fs_list(std::string_view path) const {
  auto relative = chamber_relative_path(path);
  if (!relative) return std::unexpected(relative.error());
  return run_worker([&] { return list_capability_directory(roots, *relative, path); });
}

std::expected<json::Value, RunnerError> Workspace::fs_glob(std::string_view pattern,
                                                          std::stop_token stop) const {
  auto relative = chamber_relative_path(pattern);
  if (!relative) return std::unexpected(relative.error());
  // Compiled once, before any folder is opened, so a bad pattern fails without a search.
  auto compiled = GlobPattern::compile(*relative);
  if (!compiled) return std::unexpected(RunnerError{"invalid glob pattern: " + compiled.error()});
  return run_worker([&] { return glob_capability_directories(roots, *compiled, std::move(stop)); });
}

}  // namespace tarno::chat_runner::tools
