/*
 * Opens one file for reading and writing, replaces its content in place and reports what changed.
 * `Workspace::fs_write_tracked` checks the size and the path, then `write_capability_file` finds a
 * target across the roots, refuses what is not a regular file, and hashes the old and new bytes.
 * It writes only when the file is new or the hashes differ. After the open, each step works on the
 * same descriptor, so the path is not looked up a second time and cannot come to mean another file
 * midway.
 */
#include "chat_runner/tools/fs_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "chat_runner/tools/file_io.hpp"
#include "chat_runner/tools/folder_entries.hpp"
#include "core/domain/content_hash.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::tools {
namespace {

// O_NONBLOCK keeps a FIFO from holding the worker; the file is refused as not regular later.
constexpr int kReadWrite = O_RDWR | O_NONBLOCK | O_NOCTTY;

const RunnerError kExistingTooLarge{"existing file exceeds the tracked-write limit"};

}  // namespace

std::optional<WriteTarget> open_write_target(std::span<const WorkspaceRoot> roots,
                                             std::string_view relative) {
  // Each root gets open, create and open again before the next is asked. With a file missing from
  // root 0 but present in root 1, root 0 still wins if its folder exists there, and a new file is
  // made in it.
  for (const auto& root : roots) {
    auto opened = open_beneath(root.folder(), relative, kReadWrite);
    if (opened) return WriteTarget{std::move(*opened), false, root.index};
    // Only a missing path leads to a create; a refusal such as EACCES moves on to the next root.
    if (opened.error() != ENOENT) continue;
    opened = open_beneath(root.folder(), relative, kReadWrite | O_CREAT | O_EXCL, 0666);
    if (opened) return WriteTarget{std::move(*opened), true, root.index};
    // A missing parent folder also ends here: the create fails with ENOENT and the next root is
    // tried.
    if (opened.error() != EEXIST) continue;
    opened = open_beneath(root.folder(), relative, kReadWrite);
    if (opened) return WriteTarget{std::move(*opened), false, root.index};
  }
  return std::nullopt;
}

std::expected<std::string, RunnerError> read_existing_content(int fd, std::size_t size) {
  if (size > kExistingFileLimitBytes) return std::unexpected(kExistingTooLarge);
  // Asks for one byte over the limit, so a file that grew after its size was taken is noticed
  // below instead of being cut off unseen.
  auto bytes = read_up_to(fd, kExistingFileLimitBytes + 1, size);
  if (!bytes) return std::unexpected(RunnerError{os_error_text(bytes.error())});
  if (bytes->size() > kExistingFileLimitBytes) return std::unexpected(kExistingTooLarge);
  return std::move(*bytes);
}

json::Value write_output(std::size_t bytes, bool changed) {
  nlohmann::json out = nlohmann::json::object();
  out["bytes"] = bytes;
  out["changed"] = changed;
  out["ok"] = true;
  return json::Value(std::move(out));
}

std::expected<TrackedWrite, RunnerError> write_capability_file(std::span<const WorkspaceRoot> roots,
                                                               std::string_view relative,
                                                               std::string_view argument,
                                                               std::string_view content) {
  auto target = open_write_target(roots, relative);
  if (!target)
    return std::unexpected(
        RunnerError{"path is unavailable inside the Chamber: " + std::string(argument)});
  const int fd = target->file.get();
  struct stat metadata {};
  if (::fstat(fd, &metadata) != 0) return std::unexpected(RunnerError{os_error_text(errno)});
  if (!S_ISREG(metadata.st_mode))
    return std::unexpected(RunnerError{"not a file: " + std::string(argument)});
  // Regular files ignore O_NONBLOCK, but the write should not depend on that.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  const auto after = core::ContentHash::digest(content);
  std::optional<core::ContentHash> before;
  // A file just created has no old content to compare, so even empty content counts there as a
  // change and yields a Create delta.
  if (!target->created) {
    auto old = read_existing_content(fd, static_cast<std::size_t>(metadata.st_size));
    if (!old) return std::unexpected(old.error());
    before = core::ContentHash::digest(*old);
    // Equal hashes return before the file is touched, with `changed` false and no delta.
    if (*before == after) return TrackedWrite{write_output(content.size(), false), std::nullopt};
  }
  if (auto replaced = replace_content(fd, content); !replaced)
    return std::unexpected(RunnerError{os_error_text(replaced.error())});
  core::FileDelta delta{before ? core::FileOperation::Modify : core::FileOperation::Create, before,
                        after};
  return TrackedWrite{write_output(content.size(), true), delta};
}

std::expected<TrackedWrite, RunnerError> Workspace::fs_write_tracked(
    std::string_view path, std::string_view content) const {
  if (content.size() > kWriteCapBytes)
    return std::unexpected(
        RunnerError{"content exceeds the " + std::to_string(kWriteCapBytes) + "-byte write cap"});
  auto relative = chamber_relative_path(path);
  if (!relative) return std::unexpected(relative.error());
  try {
    return write_capability_file(roots, *relative, path, content);
  } catch (...) {
    // An exception from the worker becomes an ordinary error and does not reach the caller.
    return std::unexpected(RunnerError{"the Chamber filesystem worker stopped"});
  }
}

}  // namespace tarno::chat_runner::tools
