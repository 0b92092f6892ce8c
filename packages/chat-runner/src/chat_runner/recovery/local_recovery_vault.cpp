/*
 * Creates the vault's folders and builds the paths, file names and labels that the effect log and
 * the pre-images are stored under.
 */
#include "chat_runner/recovery/local_recovery_vault.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "chat_runner/recovery/sealed_file.hpp"

namespace tarno::chat_runner::recovery {
namespace {

std::expected<void, RecoveryVaultError> prepare_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(RecoveryVaultError::Io{error});
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return std::unexpected(RecoveryVaultError::io(errno));
  // This test must come before chmod, which follows symbolic links and would change the mode of
  // the link's target.
  if (!S_ISDIR(status.st_mode))
    return std::unexpected(RecoveryVaultError::corrupt("vault directory type"));
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(RecoveryVaultError::io(errno));
  return {};
}

}  // namespace

std::expected<LocalRecoveryVault, RecoveryVaultError> LocalRecoveryVault::open(
    std::filesystem::path root, CredentialKey key) {
  // The root comes first, so it has passed its check before anything is created inside it.
  for (const auto& folder : {root, root / "materials", root / "effects", root / "command-results"})
    if (auto ready = prepare_folder(folder); !ready) return std::unexpected(ready.error());
  return LocalRecoveryVault(std::move(root), std::move(key));
}

std::filesystem::path LocalRecoveryVault::effect_dir(const core::ActionId& action_id) const {
  return root_ / "effects" / action_id.to_string();
}

std::expected<std::filesystem::path, RecoveryVaultError> LocalRecoveryVault::material_path(
    std::string_view opaque_ref) const {
  // The reference becomes part of a file name, so it is checked before the path is built.
  if (auto valid = validate_opaque_ref(opaque_ref); !valid)
    return std::unexpected(std::move(valid.error()));
  return root_ / "materials" / (std::string(opaque_ref) + ".bin");
}

std::string wal_entry_file_name(std::uint32_t sequence) {
  auto digits = std::to_string(sequence);
  // Sequence 7 becomes nineteen zeros and a 7. A 32-bit number has at most 10 digits, so the
  // subtraction cannot go below zero.
  return std::string(20 - digits.size(), '0') + digits + ".wal";
}

std::string wal_entry_label(const core::ActionId& action_id, std::uint32_t sequence) {
  // The sequence is unpadded here, unlike in the file name.
  return "tarno.local-recovery.wal.v1/" + action_id.to_string() + "/" + std::to_string(sequence);
}

std::string material_label(std::string_view opaque_ref) {
  return "tarno.local-recovery.material.v1/" + std::string(opaque_ref);
}

}  // namespace tarno::chat_runner::recovery
