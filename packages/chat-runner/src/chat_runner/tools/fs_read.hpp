#pragma once

// The read-only file tools of a Chamber: read one text file, list one folder, find paths by a
// glob pattern across all roots. Each runs over a copy of the roots and touches files only
// through their handles. Every operation has a hard cap; a search that reaches a cap is not a
// failure but returns what it found with "truncated": true.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "chat_runner/runner_error.hpp"
#include "chat_runner/tools/glob_pattern.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "json/value.hpp"

namespace tarno::chat_runner::tools {

inline constexpr std::size_t kReadCapBytes = 524'288;
inline constexpr std::size_t kListCapEntries = 1000;
inline constexpr std::size_t kGlobMatchCap = 500;
inline constexpr std::size_t kGlobVisitCap = 20'000;
inline constexpr std::size_t kGlobMaxDepth = 64;

// {"content": text}: the first root where the path opens is used, later roots are not asked.
std::expected<json::Value, RunnerError> read_capability_file(std::span<const WorkspaceRoot> roots,
                                                             std::string_view relative,
                                                             std::string_view argument);

// {"entries": [{"is_dir", "name"}...], "truncated"}: the first 1000 entries by byte order.
std::expected<json::Value, RunnerError> list_capability_directory(
    std::span<const WorkspaceRoot> roots, std::string_view relative, std::string_view argument);

// {"matches": [...], "truncated"}: root-relative paths, byte order, each listed once. Once
// `stop` is requested the search ends at the next entry with "the Chamber filesystem worker
// stopped".
std::expected<json::Value, RunnerError> glob_capability_directories(
    std::span<const WorkspaceRoot> roots, const GlobPattern& pattern, std::stop_token stop = {});

// What one search shares across its folders and roots.
struct GlobSearch {
  std::size_t visited = 0;
  std::set<std::string> matches;
  bool truncated = false;
  std::stop_token stop;
};

// Depth-first, pre-order walk of the open folder `dir` (read and closed here) whose root-relative
// path is `prefix`
// ("" for the root). Links are counted but neither matched nor followed.
std::expected<void, RunnerError> walk_capability_directory(files::UniqueFd dir,
                                                           const std::string& prefix,
                                                           const GlobPattern& pattern,
                                                           std::size_t depth, GlobSearch& search);

}  // namespace tarno::chat_runner::tools
