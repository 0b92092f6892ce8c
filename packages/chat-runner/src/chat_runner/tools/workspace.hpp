#pragma once

// A Chamber's confined folders. Every file tool, every working directory of a host command and
// every restore goes through a Workspace, so that a path from the service never reaches a file
// outside the folders the owner chose. File access happens only through each root's open
// folder handle (`open_beneath`); the text checks here serve the places that need a real path
// (a command's working directory, the sandbox's mounts, the policy mirror).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/runner_error.hpp"
#include "chat_runner/tools/confined_open.hpp"
#include "core/change_journal/change_details.hpp"
#include "files/unique_fd.hpp"
#include "json/value.hpp"

namespace tarno::runtime {
class CancellationToken;
}
namespace tarno::chat_runner::recovery {
class LocalRecoveryVault;
struct EffectIdentity;
struct BoundRecoveryPreimage;
}  // namespace tarno::chat_runner::recovery

namespace tarno::chat_runner::tools {

// fs_write_recoverable.hpp
struct RecoverableFileWrite;
class RecoverableWriteError;
// restore_preimage.hpp
struct RestoreOutcome;
class RecoveryApplyError;
using BeforeMutationCheck = std::function<std::expected<void, RecoveryApplyError>()>;

struct WorkspaceRoot {
  std::filesystem::path path;           // canonical: absolute, links resolved
  std::shared_ptr<const files::UniqueFd> dir;  // shared by every clone; the last one closes it
  std::uint32_t index = 0;              // position in the configured list, gaps included

  RootFolder folder() const { return {dir->get(), &path}; }
};

// What a tracked write reports: the output and, when the file changed, its change record.
struct TrackedWrite {
  json::Value output;  // {"bytes", "changed", "ok"}
  std::optional<core::FileDelta> change;
};

struct Workspace {
  std::vector<WorkspaceRoot> roots;  // the usable roots, in configured order
  std::chrono::seconds process_timeout{120};
  std::size_t configured_root_count = 0;

  // Never fails: a path that cannot be canonicalized or opened as a folder is skipped, and
  // the following roots keep the index of their position.
  static Workspace open(std::span<const std::filesystem::path> root_paths);

  // The confined real path of a request, or why not.
  std::expected<std::filesystem::path, RunnerError> resolve(std::string_view request) const;
  std::expected<std::filesystem::path, RunnerError> resolve_working_directory(
      std::optional<std::string_view> request) const;
  // The same folder opened beneath its root without following a link, for a command to start
  // in: a folder swapped for a link after the check is refused, never entered.
  std::expected<files::UniqueFd, RunnerError> open_working_directory(
      std::optional<std::string_view> request) const;
  std::vector<std::filesystem::path> canonical_roots() const;

  // The file tools (their caps and texts are in fs_read.hpp and fs_write.hpp).
  std::expected<json::Value, RunnerError> fs_read(std::string_view path) const;
  std::expected<json::Value, RunnerError> fs_list(std::string_view path) const;
  // The search ends at the next entry once `stop` is requested ("the Chamber filesystem worker
  // stopped"): the action's deadline or cancellation asks for it.
  std::expected<json::Value, RunnerError> fs_glob(std::string_view pattern,
                                                  std::stop_token stop = {}) const;
  std::expected<TrackedWrite, RunnerError> fs_write_tracked(std::string_view path,
                                                            std::string_view content) const;
  std::expected<RecoverableFileWrite, RecoverableWriteError> fs_write_recoverable(
      std::string_view path, std::string_view content, const recovery::EffectIdentity& identity,
      const recovery::LocalRecoveryVault& vault,
      const runtime::CancellationToken& cancellation) const;

  // Undoes one journalled change (restore_preimage.hpp); runs `before_mutation` at most once,
  // just before the file would change.
  std::expected<RestoreOutcome, RecoveryApplyError> restore_bound_preimage(
      const recovery::BoundRecoveryPreimage& bound,
      const BeforeMutationCheck& before_mutation) const;
};

// The syntactic check of every file tool's path or pattern, before anything is opened: refuses
// an absolute path, a leading backslash or a drive letter ("paths must be relative to the
// Chamber") and any ".." segment ("path escapes the workspace: {request}"); drops empty and "."
// segments, so "./notes.md" and "sub//notes.md/" name "notes.md" and "sub/notes.md"; nothing
// left (the empty text, ".") is ".". `Workspace::resolve` applies the same rule.
std::expected<std::string, RunnerError> chamber_relative_path(std::string_view request);

}  // namespace tarno::chat_runner::tools
