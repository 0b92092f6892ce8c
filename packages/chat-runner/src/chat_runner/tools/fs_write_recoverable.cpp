/*
 * Writes a file so that the change can be undone, by journalling around the mutation. The old
 * content and its binding go to the vault first, then "started" is logged, then the file changes,
 * then its bytes are read back and logged as observed. `write_capability_file_recoverable` handles
 * a file that opens, and otherwise hands over to `write_absent_capability_file_recoverable`; both
 * share the helpers for preparing, starting, aborting and observing. The order decides the error
 * kind: before "started" nothing needs closing in the log, between "started" and the first change
 * an abort is logged, and afterwards a failure can only be reported as unknown durability or a
 * race.
 */
#include "chat_runner/tools/fs_write_recoverable.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <ostream>

#include "chat_runner/tools/file_io.hpp"
#include "chat_runner/tools/folder_entries.hpp"
#include "chat_runner/tools/fs_write.hpp"
#include "chat_runner/tools/leaf_path.hpp"
#include "chat_runner/unix_time.hpp"
#include "core/domain/content_hash.hpp"
#include "files/unique_fd.hpp"
#include "json/format.hpp"

namespace tarno::chat_runner::tools {
namespace {

using recovery::RecoveryVaultError;

// Takes the error by its class type, so callers can pass any alternative and the converting
// constructor wraps it.
std::unexpected<RecoverableWriteError> fail(RecoverableWriteError error) {
  return std::unexpected(std::move(error));
}

// Ends a started effect that never touched the file: the abort is recorded, or the vault's
// failure to record it is reported instead.
template <class Outcome>
std::unexpected<RecoverableWriteError> abort_with(const recovery::LocalRecoveryVault& vault,
                                                  const core::ActionId& action_id,
                                                  std::string_view reason_code, Outcome outcome) {
  // A failed abort record takes precedence over `outcome`, because the log then still shows the
  // effect as started.
  if (auto aborted = abort_effect(vault, action_id, reason_code); !aborted)
    return fail(RecoverableWriteError::Vault{std::move(aborted.error())});
  return fail(outcome);
}

// The cancellation check between "started" and the first change of the file.
std::optional<std::unexpected<RecoverableWriteError>> stop_if_cancelled(
    const recovery::LocalRecoveryVault& vault, const core::ActionId& action_id,
    const runtime::CancellationToken& cancellation) {
  // Cancellation is consulted only here, after "started"; once the content is being replaced, the
  // write runs to its end.
  if (!cancellation.is_cancelled()) return std::nullopt;
  return abort_with(vault, action_id, "cancelled_before_mutation",
                    RecoverableWriteError::CancelledBeforeMutation{});
}

std::expected<void, RecoverableWriteError> append_started(const recovery::LocalRecoveryVault& vault,
                                                          const core::ActionId& action_id) {
  // Must follow a successful `prepare_recoverable_effect`, which begins the effect this entry
  // belongs to.
  if (auto started = vault.append_effect(action_id, recovery::Started{}, unix_time_ms()); !started)
    return fail(RecoverableWriteError::Vault{std::move(started.error())});
  return {};
}

// Reads the file back, records what is on disk and checks it is what was written.
std::expected<core::ContentHash, RecoverableWriteError> observe_and_record(
    const recovery::LocalRecoveryVault& vault, const core::ActionId& action_id, int fd,
    const core::LocalRecoveryMaterial& material, const core::ContentHash& written) {
  // The file has already changed when this runs, so a failed read or append means unknown
  // durability and not an abort.
  auto observed = observe_file_hash(fd);
  if (!observed)
    return fail(RecoverableWriteError::DurabilityUnknown{
        RecoveryVaultError::corrupt("post-mutation file observation")});
  // Logged before the comparison, so that on a mismatch the log still holds the hash really found
  // on disk.
  if (auto appended = append_observed(vault, action_id, material.material_hash, *observed);
      !appended)
    return fail(RecoverableWriteError::DurabilityUnknown{std::move(appended.error())});
  // Different bytes mean that something else wrote to the file between the replacement and the
  // read back.
  if (*observed != written) return fail(RecoverableWriteError::TargetRace{});
  return *observed;
}

// Where a recoverable write acts: the file or folder reached with every link inside the root
// followed, opened again by its plain path with no link followed, so that the path journalled
// (and later restored) names exactly what changes.
struct ResolvedTarget {
  // A read-write file for an existing target, or a read-only folder when a new file is to be made
  // in it.
  files::UniqueFd handle;
  std::uint32_t root_index = 0;
  // Relative to the root, with links already resolved; this and not the requested path goes into
  // the pre-image.
  std::string path;
};

std::optional<ResolvedTarget> open_resolved(const WorkspaceRoot& root, std::string_view relative,
                                            int flags) {
  // Two steps: the links are resolved to a plain path, then that path is opened with links
  // refused. If a component is swapped for a link in between, the open fails and the root is
  // skipped.
  auto path = resolve_beneath(root.folder(), relative);
  if (!path) return std::nullopt;
  auto opened = open_beneath_no_links(root.folder(), *path, flags);
  if (!opened) return std::nullopt;
  return ResolvedTarget{std::move(*opened), root.index, std::move(*path)};
}

// The first root where `relative` opens as an existing file for reading and writing.
// O_NONBLOCK: a FIFO must not hold the worker; it is refused as not regular.
std::optional<ResolvedTarget> open_existing_target(std::span<const WorkspaceRoot> roots,
                                                   std::string_view relative) {
  // Any failure to open, not just a missing file, moves on to the next root.
  for (const auto& root : roots)
    if (auto target = open_resolved(root, relative, O_RDWR | O_NONBLOCK | O_NOCTTY)) return target;
  return std::nullopt;
}

}  // namespace

std::string RecoverableWriteError::describe() const {
  // Each alternative gets its own instance of the lambda, in which one branch survives. A new
  // alternative needs a branch here too, or its instance would end without returning a string.
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Vault>) return "vault: " + kind.error.message();
        if constexpr (std::is_same_v<Kind, DurabilityUnknown>)
          return "durability unknown: " + kind.error.message();
        if constexpr (std::is_same_v<Kind, CancelledBeforeMutation>)
          return "cancelled before mutation";
        if constexpr (std::is_same_v<Kind, TargetRace>) return "target race";
        if constexpr (std::is_same_v<Kind, Unavailable>) return "unavailable";
      },
      value_);
}

std::ostream& operator<<(std::ostream& out, const RecoverableWriteError& error) {
  return out << error.describe();
}

std::expected<void, RecoveryVaultError> abort_effect(const recovery::LocalRecoveryVault& vault,
                                                     const core::ActionId& action_id,
                                                     std::string_view reason_code) {
  return vault.append_effect(action_id, recovery::Aborted{std::string(reason_code)},
                             unix_time_ms());
}

std::expected<void, RecoveryVaultError> append_observed(const recovery::LocalRecoveryVault& vault,
                                                        const core::ActionId& action_id,
                                                        const core::ContentHash& material_hash,
                                                        const core::ContentHash& observed_hash) {
  // A single pair: the hash of the stored material, naming which pre-image this belongs to, and
  // the hash of the file as it now stands.
  return vault.append_effect(action_id, recovery::Observed{{{material_hash, observed_hash}}},
                             unix_time_ms());
}

std::expected<core::ContentHash, RunnerError> observe_file_hash(int fd) {
  // The descriptor's offset may be anywhere after a write, and reading from there would hash only
  // a part of the file.
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(RunnerError{os_error_text(errno)});
  // One byte over the cap tells a file of exactly 16,777,216 bytes, which is accepted, from a
  // longer one, which is refused and not hashed in part.
  auto bytes = read_up_to(fd, kObservationCapBytes + 1, 0);
  if (!bytes) return std::unexpected(RunnerError{os_error_text(bytes.error())});
  if (bytes->size() > kObservationCapBytes)
    return std::unexpected(RunnerError{"post-write file exceeds observation cap"});
  return core::ContentHash::digest(*bytes);
}

std::expected<core::LocalRecoveryMaterial, RecoverableWriteError> prepare_recoverable_effect(
    const recovery::EffectIdentity& identity, core::FileOperation operation,
    std::uint32_t root_index, std::string_view relative, std::optional<std::string> before,
    const recovery::LocalRecoveryVault& vault) {
  // A path the pre-image cannot hold is the request's fault, refused before anything is stored.
  if (!json::is_valid_utf8(relative) || !recovery::validate_recovery_relative_path(relative))
    return fail(RecoverableWriteError::Unavailable{});
  // `before` is empty for a Create, where there is no old content to bring back.
  auto preimage = recovery::FileRecoveryPreimage::capture_in_root(
      identity, operation, root_index, relative, std::move(before), unix_time_ms());
  if (!preimage) return fail(RecoverableWriteError::Vault{std::move(preimage.error())});
  // Stored before the effect begins, so that a log entry cannot refer to a pre-image the vault
  // does not hold.
  auto material = vault.store_preimage(*preimage);
  if (!material) return fail(RecoverableWriteError::Vault{std::move(material.error())});
  // The hash covers the whole plan, with the stored material inside it, in canonical form, so
  // equal plans give equal hashes.
  auto plan_hash =
      core::ContentHash::of_canonical(core::RecoveryPlan{core::GuaranteedSnapshot{*material}});
  if (!plan_hash)
    return fail(RecoverableWriteError::Vault{RecoveryVaultError(std::move(plan_hash.error()))});
  // Ties the effect to its pre-image by reference and by hash, and to the plan by the plan's hash.
  recovery::EffectMaterialBinding binding{material->opaque_ref, material->material_hash, *plan_hash,
                                          operation};
  if (auto begun = vault.begin_effect(identity, {std::move(binding)}, unix_time_ms()); !begun)
    return fail(RecoverableWriteError::Vault{std::move(begun.error())});
  return std::move(*material);
}

std::expected<RecoverableFileWrite, RecoverableWriteError> write_capability_file_recoverable(
    std::span<const WorkspaceRoot> roots, std::string_view relative, std::string_view content,
    const recovery::EffectIdentity& identity, const recovery::LocalRecoveryVault& vault,
    const runtime::CancellationToken& cancellation) {
  // All roots are searched for an existing file before a create is considered in any of them.
  auto target = open_existing_target(roots, relative);
  if (!target)
    return write_absent_capability_file_recoverable(roots, relative, content, identity, vault,
                                                    cancellation);
  const int fd = target->handle.get();
  struct stat metadata {};
  // Opening for writing does not prove a regular file: a FIFO or a device can open as well and has
  // no content to restore.
  if (::fstat(fd, &metadata) != 0 || !S_ISREG(metadata.st_mode))
    return fail(RecoverableWriteError::Unavailable{});
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // An old content over the limit or unreadable ends the write here, since without the full bytes
  // there is no pre-image.
  auto old = read_existing_content(fd, static_cast<std::size_t>(metadata.st_size));
  if (!old) return fail(RecoverableWriteError::Unavailable{});

  const auto written = core::ContentHash::digest(content);
  // Hashed now because `*old` is moved into the pre-image below and is not usable afterwards.
  const auto before = core::ContentHash::digest(*old);
  // Same content needs no recovery, so nothing is stored or logged and the result has neither
  // material nor change.
  if (before == written)
    return RecoverableFileWrite{std::nullopt, write_output(content.size(), false), std::nullopt};

  auto material = prepare_recoverable_effect(identity, core::FileOperation::Modify,
                                             target->root_index, target->path, std::move(*old),
                                             vault);
  if (!material) return std::unexpected(std::move(material.error()));
  const auto& action_id = identity.action_id;
  if (auto started = append_started(vault, action_id); !started)
    return std::unexpected(std::move(started.error()));
  if (auto stopped = stop_if_cancelled(vault, action_id, cancellation)) return std::move(*stopped);
  // The last step that can fail with the file untouched, so the effect can still be aborted.
  if (::lseek(fd, 0, SEEK_SET) < 0)
    return abort_with(vault, action_id, "target_unavailable_before_mutation",
                      RecoverableWriteError::TargetRace{});

  // A failure may come after some bytes were written, so no abort is logged: that would claim an
  // unchanged file.
  if (!replace_content(fd, content))
    return fail(RecoverableWriteError::DurabilityUnknown{
        RecoveryVaultError::corrupt("post-mutation file durability")});
  auto observed = observe_and_record(vault, action_id, fd, *material, written);
  if (!observed) return std::unexpected(std::move(observed.error()));
  // The delta carries the hash read back from disk, which `observe_and_record` has found equal to
  // the one written.
  return RecoverableFileWrite{std::move(*material), write_output(content.size(), true),
                              core::FileDelta{core::FileOperation::Modify, before, *observed}};
}

std::expected<RecoverableFileWrite, RecoverableWriteError> write_absent_capability_file_recoverable(
    std::span<const WorkspaceRoot> roots, std::string_view relative, std::string_view content,
    const recovery::EffectIdentity& identity, const recovery::LocalRecoveryVault& vault,
    const runtime::CancellationToken& cancellation) {
  const auto split = split_leaf(relative);
  if (!split) return fail(RecoverableWriteError::Unavailable{});
  std::optional<ResolvedTarget> parent;
  // Picks the first root where the folder opens and the name is free. A directory or an unwritable
  // file of that name also lands in this function, and the check below keeps it from being taken
  // for absent.
  for (const auto& root : roots) {
    auto opened = open_resolved(root, split->parent, O_RDONLY | O_DIRECTORY);
    if (!opened) continue;
    struct stat leaf {};
    // Links are not followed, so a dangling link counts as an entry. Only ENOENT proves the name
    // free; any other error rules the root out.
    if (::fstatat(opened->handle.get(), split->leaf.c_str(), &leaf, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
      continue;
    parent = std::move(opened);
    break;
  }
  if (!parent) return fail(RecoverableWriteError::Unavailable{});
  const files::UniqueFd& folder = parent->handle;
  // The path to journal, built on the resolved folder: "docs" and "a.txt" give "docs/a.txt", while
  // the root itself, ".", gives just "a.txt".
  const std::string path = parent->path == "." ? split->leaf : parent->path + "/" + split->leaf;

  auto material = prepare_recoverable_effect(identity, core::FileOperation::Create,
                                             parent->root_index, path, std::nullopt, vault);
  if (!material) return std::unexpected(std::move(material.error()));
  const auto& action_id = identity.action_id;
  if (auto started = append_started(vault, action_id); !started)
    return std::unexpected(std::move(started.error()));
  if (auto stopped = stop_if_cancelled(vault, action_id, cancellation)) return std::move(*stopped);
  // The name was free when checked, but another writer may have taken it since. O_EXCL then makes
  // the open fail, so a file whose content was not captured is not overwritten.
  files::UniqueFd file(::openat(folder.get(), split->leaf.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                0666));
  if (!file.valid())
    return abort_with(vault, action_id, "target_unavailable_before_mutation",
                      RecoverableWriteError::TargetRace{});

  // A new file also needs its folder synced, since the name is an entry there and could be lost in
  // a crash even with the content on disk. Replacing an existing file adds no name and skips this.
  if (!replace_content(file.get(), content) || !sync_directory(folder.get()))
    return fail(RecoverableWriteError::DurabilityUnknown{
        RecoveryVaultError::corrupt("created file durability")});
  const auto written = core::ContentHash::digest(content);
  auto observed = observe_and_record(vault, action_id, file.get(), *material, written);
  if (!observed) return std::unexpected(std::move(observed.error()));
  return RecoverableFileWrite{
      std::move(*material), write_output(content.size(), true),
      core::FileDelta{core::FileOperation::Create, std::nullopt, *observed}};
}

std::expected<RecoverableFileWrite, RecoverableWriteError> Workspace::fs_write_recoverable(
    std::string_view path, std::string_view content, const recovery::EffectIdentity& identity,
    const recovery::LocalRecoveryVault& vault,
    const runtime::CancellationToken& cancellation) const {
  if (content.size() > kWriteCapBytes) return fail(RecoverableWriteError::Unavailable{});
  auto relative = chamber_relative_path(path);
  if (!relative) return fail(RecoverableWriteError::Unavailable{});
  try {
    return write_capability_file_recoverable(roots, *relative, content, identity, vault,
                                             cancellation);
  } catch (...) {
    // Exceptions end up here from any stage, so this result alone does not tell whether the file
    // changed.
    return fail(RecoverableWriteError::TargetRace{});
  }
}

}  // namespace tarno::chat_runner::tools
