/*
 * Puts one file back to its state before a recorded create, modify or delete, and answers with an
 * evidence hash, a conflict or an error. Workspace::restore_bound_preimage checks the path, opens
 * the parent folder beneath its root and picks one of three undo functions, which work through
 * that folder handle and the leaf name. They first prove the state the action left, then run the
 * caller's before_mutation check, and change the disk after that. Evidence is hashed last, once
 * the change has been made and flushed.
 */
#include "chat_runner/tools/restore_preimage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

#include "chat_runner/tools/file_io.hpp"
#include "chat_runner/tools/leaf_path.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::tools {
namespace {

using Conflict = RestoreOutcome::Conflict;
using core::FileOperation;

// Given when the leaf is gone, holds other content or exceeds the read cap; for a delete, when
// something stands at the name again.
constexpr std::string_view kPostStateMismatch = "post_state_mismatch";
constexpr std::string_view kTypeConflict = "target_type_conflict";
// Given when the name turns out to lead to another file, or to none that can be opened, after the
// first look at it.
constexpr std::string_view kChanged = "target_changed_during_recovery";

RestoreOutcome conflict(std::string_view reason_code) {
  return {Conflict{std::string(reason_code)}};
}

// Device and inode together tell one file from another, so a replacement with equal content under
// the same name still counts as a different file.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};
Identity identity_of(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

// lstat of the leaf; the error is the errno value.
std::expected<struct stat, int> lstat_leaf(const RecoveryLeaf& leaf) {
  struct stat status {};
  if (::fstatat(leaf.parent.get(), leaf.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(errno);
  return status;
}

// The leaf's identity now, compared with what it was: a conflict when it moved.
std::expected<bool, RecoveryApplyError> same_identity(const RecoveryLeaf& leaf, Identity expected) {
  // False means that another file stands at the name; a name that is gone comes back as an Io
  // error instead.
  auto now = lstat_leaf(leaf);
  if (!now) return std::unexpected(RecoveryApplyError::io(now.error()));
  return identity_of(*now) == expected;
}

std::expected<RestoreOutcome, RecoveryApplyError> restored(
    FileOperation operation, const std::optional<core::ContentHash>& observed,
    const std::optional<core::ContentHash>& restored) {
  auto evidence = recovery_evidence_hash(operation, observed, restored);
  if (!evidence) return std::unexpected(std::move(evidence.error()));
  return RestoreOutcome{RestoreOutcome::Restored{*evidence}};
}

// Undoing a create or a modify starts alike: the file the action left must still be there, a
// regular file of the observed content, and the one that was opened. Gives the open file, or
// the conflict found.
struct FoundTarget {
  // Stays open until the undo ends, which keeps the inode number from being given to a new file
  // while identities are still compared.
  files::UniqueFd file;
  Identity identity;
  core::ContentHash content_hash;
};
// `write` is settled here because undo_modify later writes through this same handle, while
// undo_create needs it for reading alone.
std::expected<std::variant<FoundTarget, RestoreOutcome>, RecoveryApplyError> find_left_target(
    const RecoveryLeaf& leaf, const core::ContentHash& after_hash, bool write) {
  auto status = lstat_leaf(leaf);
  if (!status) {
    if (status.error() == ENOENT) return conflict(kPostStateMismatch);
    return std::unexpected(RecoveryApplyError::io(status.error()));
  }
  // The lstat looks at the entry itself, so a symbolic link is a type conflict just as a folder
  // is, even if it points to a regular file.
  if (!S_ISREG(status->st_mode)) return conflict(kTypeConflict);
  // Size alone settles this before any open or read: 16,777,216 bytes go on to be hashed, one byte
  // more counts as other content.
  if (static_cast<std::uintmax_t>(status->st_size) > kRecoveryReadCapBytes)
    return conflict(kPostStateMismatch);
  const auto identity = identity_of(*status);

  auto file = open_recovery_leaf_nofollow(leaf, write, false);
  if (!file) {
    // The lstat has just found a regular file here, so "not found" or "is a link" now means that
    // the name was changed in between.
    if (is_target_race_error(file.error())) return conflict(kChanged);
    return std::unexpected(std::move(file.error()));
  }
  struct stat opened {};
  if (::fstat(file->get(), &opened) != 0) return std::unexpected(RecoveryApplyError::io(errno));
  // The name may have been swapped between the lstat and the open; equal identities show that the
  // handle is on the very file whose type and size were checked above.
  if (identity_of(opened) != identity) return conflict(kChanged);
  auto content = read_recovery_file(file->get());
  if (!content) return std::unexpected(std::move(content.error()));
  const auto hash = core::ContentHash::digest(*content);
  if (hash != after_hash) return conflict(kPostStateMismatch);
  return FoundTarget{std::move(*file), identity, hash};
}

// Removes the created file. The evidence carries its hash as observed and null as restored, since
// nothing is left afterwards.
std::expected<RestoreOutcome, RecoveryApplyError> undo_create(
    const RecoveryLeaf& leaf, const core::ContentHash& after_hash,
    const BeforeMutationCheck& before_mutation) {
  auto found = find_left_target(leaf, after_hash, false);
  if (!found) return std::unexpected(std::move(found.error()));
  if (auto* answer = std::get_if<RestoreOutcome>(&*found)) return std::move(*answer);
  const auto& target = std::get<FoundTarget>(*found);
  // Runs after the content is proven and before the first change, so a refusal leaves the file as
  // it was. The identity is compared after it because the name may have moved while the check ran.
  if (auto checked = before_mutation(); !checked)
    return std::unexpected(std::move(checked.error()));
  auto same = same_identity(leaf, target.identity);
  if (!same) return std::unexpected(std::move(same.error()));
  if (!*same) return conflict(kChanged);
  // Unlinking goes by name, not by the open handle, hence the identity check directly before it.
  // With flags 0 the call refuses a folder.
  if (::unlinkat(leaf.parent.get(), leaf.name.c_str(), 0) != 0)
    return std::unexpected(RecoveryApplyError::io(errno));
  // A removal changes the folder rather than the file, so it is the folder that gets flushed.
  if (auto synced = sync_directory(leaf.parent.get()); !synced)
    return std::unexpected(RecoveryApplyError::io(synced.error()));
  return restored(FileOperation::Create, target.content_hash, std::nullopt);
}

// Writes the old content through the handle that was hashed instead of replacing the file by name.
// The inode therefore stays the same, which the identity check after the write relies on.
std::expected<RestoreOutcome, RecoveryApplyError> undo_modify(
    const RecoveryLeaf& leaf, const core::ContentHash& after_hash, const std::string& before,
    const BeforeMutationCheck& before_mutation) {
  auto found = find_left_target(leaf, after_hash, true);
  if (!found) return std::unexpected(std::move(found.error()));
  if (auto* answer = std::get_if<RestoreOutcome>(&*found)) return std::move(*answer);
  const auto& target = std::get<FoundTarget>(*found);
  if (auto checked = before_mutation(); !checked)
    return std::unexpected(std::move(checked.error()));
  auto same = same_identity(leaf, target.identity);
  if (!same) return std::unexpected(std::move(same.error()));
  if (!*same) return conflict(kChanged);
  if (auto replaced = replace_content(target.file.get(), before); !replaced)
    return std::unexpected(RecoveryApplyError::io(replaced.error()));
  // Success is claimed from what the file now holds, not from the write call's result. A mismatch
  // is an error rather than a conflict, since the file has already been changed by then.
  auto back = read_recovery_file(target.file.get());
  if (!back) return std::unexpected(std::move(back.error()));
  const auto back_hash = core::ContentHash::digest(*back);
  if (back_hash != core::ContentHash::digest(before))
    return std::unexpected(RecoveryApplyError::binding("restored content"));
  // The bytes are already back; a file moved meanwhile is still reported.
  same = same_identity(leaf, target.identity);
  if (!same) return std::unexpected(std::move(same.error()));
  if (!*same) return conflict(kChanged);
  // `after_hash` can stand as the observed hash because find_left_target lets the undo go on only
  // when the content hashed to exactly that.
  return restored(FileOperation::Modify, after_hash, back_hash);
}

// Creates the file anew, so there is no earlier identity to compare; the name being free takes the
// place of that proof, checked first by lstat and then by the exclusive open.
std::expected<RestoreOutcome, RecoveryApplyError> undo_delete(
    const RecoveryLeaf& leaf, const std::string& before,
    const BeforeMutationCheck& before_mutation) {
  auto status = lstat_leaf(leaf);
  // Any entry at the name counts, also a folder or a dangling link. Only ENOENT proves that the
  // delete still stands; other failures leave the state unknown and are errors.
  if (status) return conflict(kPostStateMismatch);
  if (status.error() != ENOENT) return std::unexpected(RecoveryApplyError::io(status.error()));
  if (auto checked = before_mutation(); !checked)
    return std::unexpected(std::move(checked.error()));
  // Exclusive creation closes the gap since the lstat: if the name was taken meanwhile, the open
  // fails with EEXIST and the newcomer is not overwritten.
  auto file = open_recovery_leaf_nofollow(leaf, true, true);
  if (!file) {
    const auto* io = file.error().get_if<RecoveryApplyError::Io>();
    if (io != nullptr && io->error == std::errc::file_exists) return conflict(kChanged);
    return std::unexpected(std::move(file.error()));
  }
  if (auto replaced = replace_content(file->get(), before); !replaced)
    return std::unexpected(RecoveryApplyError::io(replaced.error()));
  // The new name is an entry of the folder, so the folder is flushed as well as the file's
  // content.
  if (auto synced = sync_directory(leaf.parent.get()); !synced)
    return std::unexpected(RecoveryApplyError::io(synced.error()));
  auto back = read_recovery_file(file->get());
  if (!back) return std::unexpected(std::move(back.error()));
  const auto back_hash = core::ContentHash::digest(*back);
  if (back_hash != core::ContentHash::digest(before))
    return std::unexpected(RecoveryApplyError::binding("restored content"));
  return restored(FileOperation::Delete, std::nullopt, back_hash);
}

// These words go into the evidence hash, so changing one changes the hash of every undo of that
// operation.
std::string_view operation_name(FileOperation operation) {
  switch (operation) {
    case FileOperation::Create:
      return "create";
    case FileOperation::Modify:
      return "modify";
    case FileOperation::Delete:
      return "delete";
  }
  return "modify";
}

}  // namespace

std::string RecoveryApplyError::describe() const {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Domain>) return "domain: " + kind.error.message();
        if constexpr (std::is_same_v<Kind, Binding>) return "binding: " + kind.label;
        if constexpr (std::is_same_v<Kind, Io>) return "io: " + kind.error.message();
      },
      value_);
}

std::ostream& operator<<(std::ostream& out, const RecoveryApplyError& error) {
  return out << error.describe();
}

std::ostream& operator<<(std::ostream& out, const RestoreOutcome& outcome) {
  if (const auto* done = std::get_if<RestoreOutcome::Restored>(&outcome.value))
    return out << "restored " << done->evidence_hash.to_hex();
  return out << "conflict " << std::get<RestoreOutcome::Conflict>(outcome.value).reason_code;
}

std::expected<core::ContentHash, RecoveryApplyError> recovery_evidence_hash(
    FileOperation operation, const std::optional<core::ContentHash>& observed,
    const std::optional<core::ContentHash>& restored) {
  const auto hex = [](const std::optional<core::ContentHash>& hash) {
    // A missing hash is written as null, not left out, so all four keys are present. Undoing a
    // create gives a hex observed_hash and a null restored_hash; undoing a delete gives the
    // reverse.
    return hash ? nlohmann::json(hash->to_hex()) : nlohmann::json(nullptr);
  };
  nlohmann::json evidence = nlohmann::json::object();
  evidence["domain"] = "tarno.local-recovery.evidence.v1";
  evidence["observed_hash"] = hex(observed);
  evidence["operation"] = operation_name(operation);
  evidence["restored_hash"] = hex(restored);
  auto hash = core::ContentHash::of_canonical(json::Value(std::move(evidence)));
  if (!hash) return std::unexpected(RecoveryApplyError::binding("recovery evidence"));
  return *hash;
}

std::expected<files::UniqueFd, RecoveryApplyError> open_recovery_leaf_nofollow(
    const RecoveryLeaf& leaf, bool write, bool create) {
  // c_str() ends at the first NUL, so the name "a\0b" would open "a".
  if (leaf.name.find('\0') != std::string::npos)
    return std::unexpected(RecoveryApplyError::binding("recovery leaf name"));
  // O_NONBLOCK: a FIFO swapped in after the lstat must not hold the restore in open(); the
  // identity check that follows refuses it.
  int flags = (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // With O_EXCL an existing entry makes the open fail, even if it is a symbolic link; without
  // `create`, a missing leaf gives ENOENT.
  if (create) flags |= O_CREAT | O_EXCL;
  const int fd = ::openat(leaf.parent.get(), leaf.name.c_str(), flags, 0600);
  if (fd < 0) return std::unexpected(RecoveryApplyError::io(errno));
  // Regular files ignore O_NONBLOCK; clear it anyway so later writes never depend on that.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return files::UniqueFd(fd);
}

std::expected<std::string, RecoveryApplyError> read_recovery_file(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::unexpected(RecoveryApplyError::io(errno));
  // Checked on the handle, so the answer holds for the file being read whatever now stands at its
  // name.
  if (!S_ISREG(status.st_mode))
    return std::unexpected(RecoveryApplyError::binding("recovery file type"));
  if (static_cast<std::uintmax_t>(status.st_size) > kRecoveryReadCapBytes)
    return std::unexpected(RecoveryApplyError::binding("recovery file size"));
  // undo_modify reads the same handle twice with a write between, so the offset is wherever the
  // last call left it.
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(RecoveryApplyError::io(errno));
  // The limit is one byte above the cap so that growth after the fstat shows: a file that has
  // grown past the cap yields 16,777,217 bytes and is refused below, not cut short unnoticed.
  auto bytes = read_up_to(fd, kRecoveryReadCapBytes + 1, static_cast<std::size_t>(status.st_size));
  if (!bytes) return std::unexpected(RecoveryApplyError::io(bytes.error()));
  if (bytes->size() > kRecoveryReadCapBytes)
    return std::unexpected(RecoveryApplyError::binding("recovery file size"));
  return std::move(*bytes);
}

bool is_target_race_error(const RecoveryApplyError& error) {
  const auto* io = error.get_if<RecoveryApplyError::Io>();
  if (io == nullptr) return false;
  // ELOOP: the leaf is a symbolic link and the no-follow open refused it.
  return io->error == std::errc::no_such_file_or_directory ||
         io->error == std::errc::too_many_symbolic_link_levels;
}

// Checks run from text to disk: the path's form, the root, the split, then the folder. Failures up
// to the split are Binding errors and touch no file.
std::expected<RestoreOutcome, RecoveryApplyError> Workspace::restore_bound_preimage(
    const recovery::BoundRecoveryPreimage& bound,
    const BeforeMutationCheck& before_mutation) const {
  const auto& preimage = bound.preimage;
  const auto& path = preimage.relative_path;
  if (path.find('\0') != std::string::npos || !recovery::is_confined_relative_path(path))
    return std::unexpected(RecoveryApplyError::binding("confined relative path"));
  // Looked up by the stored index, not by position: Workspace::open skips roots it can't open, so
  // index 2 may sit at roots[1].
  const auto root = std::ranges::find(roots, preimage.workspace_root_index, &WorkspaceRoot::index);
  if (root == roots.end())
    return std::unexpected(RecoveryApplyError::binding("workspace root index"));
  const auto split = split_leaf(path);
  if (!split) return std::unexpected(RecoveryApplyError::binding("recovery leaf name"));
  // From here on the folder is held by its handle, so renaming a folder higher up doesn't send
  // later steps elsewhere.
  auto parent = open_beneath(root->folder(), split->parent, O_RDONLY | O_DIRECTORY);
  if (!parent) return std::unexpected(RecoveryApplyError::io(parent.error()));
  const RecoveryLeaf leaf{split->leaf, std::move(*parent)};

  const auto& after = bound.observed_after_hash;
  const auto& before = preimage.before;
  // The hashes and content present must fit the operation: a create needs the after hash, a modify
  // needs both the after hash and the old content, and a delete needs the old content and must
  // have no after hash.
  switch (preimage.operation) {
    case FileOperation::Create:
      if (!after) return std::unexpected(RecoveryApplyError::binding("preimage shape"));
      return undo_create(leaf, *after, before_mutation);
    case FileOperation::Modify:
      if (!after || !before) return std::unexpected(RecoveryApplyError::binding("preimage shape"));
      return undo_modify(leaf, *after, *before, before_mutation);
    case FileOperation::Delete:
      if (after || !before) return std::unexpected(RecoveryApplyError::binding("preimage shape"));
      return undo_delete(leaf, *before, before_mutation);
  }
  return std::unexpected(RecoveryApplyError::binding("preimage shape"));
}

}  // namespace tarno::chat_runner::tools
