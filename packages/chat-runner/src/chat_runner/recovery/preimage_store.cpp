// Pre-images as sealed materials, and their loads bound to an approved recovery target.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/recovery/sealed_file.hpp"
#include "chat_runner/recovery/vault_files.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"

namespace tarno::chat_runner::recovery {
namespace {

// Returns a pointer into the command's own target list, so the result must not be used after the
// command is gone. It is null when no target names this journal entry, and the first match wins if
// an id occurs twice.
const core::RecoveryChangeBinding* find_target(const core::AuthorizedRecoveryCommand& command,
                                               const core::ChangeJournalEntryId& id) {
  const auto& targets = command.command().targets;
  const auto found =
      std::ranges::find(targets, id, &core::RecoveryChangeBinding::journal_entry_id);
  return found == targets.end() ? nullptr : &*found;
}

// A formatted UUID has 36 characters, four of them hyphens. Without those, 32 hex digits remain,
// and with "rv1-" in front the reference has the 36 characters that validate_opaque_ref demands.
std::string new_material_ref() {
  auto random = core::format_uuid(core::random_uuid_v4());
  std::erase(random, '-');
  return "rv1-" + random;
}

}  // namespace

// The returned material is the caller's handle to the stored file: the reference selects the path
// and the sealing label, and the hash commits to the content. load_preimage needs both to open the
// file again.
std::expected<core::LocalRecoveryMaterial, RecoveryVaultError> LocalRecoveryVault::store_preimage(
    const FileRecoveryPreimage& preimage) const {
  // Checked before anything is written, because load_preimage runs the same rules through
  // from_stored and would refuse a pre-image that breaks them.
  if (auto valid = preimage.validate(); !valid) return std::unexpected(std::move(valid.error()));
  auto bytes = core::canonical_json_bytes(preimage.to_stored());
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The hash covers the plaintext, not the sealed bytes. Sealing draws a new nonce each time, so
  // the sealed bytes differ between two runs, while the same canonical JSON gives the same hash.
  const auto material_hash = core::ContentHash::digest(*bytes);
  const auto reference = new_material_ref();
  // The label is authenticated but not stored in the file. load_preimage rebuilds it from
  // opaque_ref, so both sides must derive it in the same way or opening fails.
  auto sealed = seal(key_, material_label(reference), *bytes);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  auto path = material_path(reference);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto written = write_private_new(*path, *sealed); !written)
    return std::unexpected(std::move(written.error()));
  return core::LocalRecoveryMaterial{core::LocalRecoveryMaterialKind::Snapshot, reference,
                                     material_hash};
}

std::expected<FileRecoveryPreimage, RecoveryVaultError> LocalRecoveryVault::load_preimage(
    const core::LocalRecoveryMaterial& material) const {
  // Refuses just the Patch kind. The stricter demand for a Snapshot is made in
  // load_preimage_for_recovery.
  if (material.kind == core::LocalRecoveryMaterialKind::Patch)
    return std::unexpected(RecoveryVaultError::binding_mismatch("local material kind"));
  auto path = material_path(material.opaque_ref);
  if (!path) return std::unexpected(std::move(path.error()));
  struct stat status {};
  // Looks at the path first so that a missing file becomes NotFound; read_vault_file would report
  // the same ENOENT as a plain Io error. Since lstat does not follow a symbolic link, a link fails
  // the regular-file check below.
  if (::lstat(path->c_str(), &status) != 0) {
    if (errno == ENOENT) return std::unexpected(RecoveryVaultError::NotFound{});
    return std::unexpected(RecoveryVaultError::io(errno));
  }
  if (!S_ISREG(status.st_mode)) return std::unexpected(RecoveryVaultError::corrupt("vault file type"));
  auto sealed = read_vault_file(*path, kMaxMaterialFileBytes);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  auto plaintext = open_ciphertext(key_, material_label(material.opaque_ref), *sealed);
  if (!plaintext) return std::unexpected(std::move(plaintext.error()));
  // Decryption proves the key and the label. This comparison also proves that the content is the
  // one the caller's material commits to.
  if (core::ContentHash::digest(*plaintext) != material.material_hash)
    return std::unexpected(core::DomainError::hash_mismatch("local recovery material"));
  auto stored = json::from_text<StoredFileRecoveryPreimage>(*plaintext);
  if (!stored) return std::unexpected(RecoveryVaultError::Serialization{stored.error().text()});
  return FileRecoveryPreimage::from_stored(std::move(*stored));
}

// For callers that know the journal entry but not the file. The target carries just a material
// hash, so the opaque reference is looked up in the first record of the action's effect log, and
// the rest is left to load_preimage_for_recovery.
std::expected<BoundRecoveryPreimage, RecoveryVaultError>
LocalRecoveryVault::load_preimage_for_target(const core::AuthorizedRecoveryCommand& command,
                                             const core::ChangeJournalEntryId& journal_entry_id,
                                             std::int64_t now_ms) const {
  const auto* target = find_target(command, journal_entry_id);
  if (target == nullptr)
    return std::unexpected(RecoveryVaultError::binding_mismatch("authorized journal entry"));
  if (!target->material_hash)
    return std::unexpected(RecoveryVaultError::binding_mismatch("restore material commitment"));
  auto wal = read_effect(target->action_id);
  if (!wal) return std::unexpected(std::move(wal.error()));
  // Must come before front(), which is undefined on an empty sequence.
  if (wal->entries.empty()) return std::unexpected(RecoveryVaultError::corrupt("empty effect WAL"));
  // The material list is taken from the Prepared event, which has to be the first record. The
  // pointer refers into `wal`, so `wal` must stay alive until the reference has been used.
  const auto* prepared = std::get_if<Prepared>(&wal->entries.front().record.event);
  if (prepared == nullptr)
    return std::unexpected(RecoveryVaultError::corrupt("effect WAL first phase"));
  const auto binding = std::ranges::find(prepared->materials, *target->material_hash,
                                         &EffectMaterialBinding::material_hash);
  if (binding == prepared->materials.end())
    return std::unexpected(RecoveryVaultError::binding_mismatch("prepared recovery material"));
  // Goes through the recovery load instead of calling load_preimage directly, so the currency,
  // operation, identity and log checks apply on this path too.
  return load_preimage_for_recovery(
      core::LocalRecoveryMaterial{core::LocalRecoveryMaterialKind::Snapshot, binding->opaque_ref,
                                  *target->material_hash},
      command, journal_entry_id, now_ms);
}

std::expected<BoundRecoveryPreimage, RecoveryVaultError>
LocalRecoveryVault::load_preimage_for_recovery(const core::LocalRecoveryMaterial& material,
                                               const core::AuthorizedRecoveryCommand& command,
                                               const core::ChangeJournalEntryId& journal_entry_id,
                                               std::int64_t now_ms) const {
  // The approval is tested against the caller's clock before the material file is opened, so a
  // command that is no longer current yields no pre-image.
  if (auto current = command.ensure_current(now_ms); !current)
    return std::unexpected(std::move(current.error()));
  const auto* target = find_target(command, journal_entry_id);
  if (target == nullptr)
    return std::unexpected(RecoveryVaultError::binding_mismatch("authorized journal entry"));
  // An empty optional never equals a hash, so a target without a material hash is refused here as
  // well.
  if (target->operation != core::RecoveryOperation::Restore ||
      target->material_hash != material.material_hash ||
      material.kind != core::LocalRecoveryMaterialKind::Snapshot)
    return std::unexpected(RecoveryVaultError::binding_mismatch("authorized material commitment"));
  auto preimage = load_preimage(material);
  if (!preimage) return std::unexpected(std::move(preimage.error()));
  const auto& body = command.command();
  const auto& identity = preimage->identity;
  // Station and passage are approved for the whole command, while chamber, step and action belong
  // to the single target. All six must match the sealed identity, or content saved for another
  // action could be restored under this approval.
  if (identity.station_id != body.station_id || identity.passage_id != body.passage_id ||
      identity.chamber_id != target->chamber_id || identity.step_id != target->step_id ||
      identity.action_id != target->action_id || identity.action_hash != target->action_hash)
    return std::unexpected(RecoveryVaultError::binding_mismatch("preimage action identity"));
  auto wal = read_effect(target->action_id);
  if (!wal) return std::unexpected(std::move(wal.error()));
  // Checks the log against the target, the material and the pre-image together, and yields the
  // observed post-state hash. It must run before the pre-image is moved into the result.
  auto after = EffectWal::verify_recovery_binding(wal->entries, *target, material, *preimage);
  if (!after) return std::unexpected(std::move(after.error()));
  return BoundRecoveryPreimage{std::move(*preimage), journal_entry_id, *after};
}

}  // namespace tarno::chat_runner::recovery
