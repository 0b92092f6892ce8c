#pragma once

// The exact content a Chamber file had before a recoverable write, tied to the change: the
// action's identity, the operation, the workspace root and the relative path.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "chat_runner/recovery/effect_wal.hpp"
#include "chat_runner/recovery/recovery_vault_error.hpp"
#include "core/change_journal/change_details.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::recovery {

// The JSON form sealed into a material file; before bytes in padded standard Base64.
struct StoredFileRecoveryPreimage {
  std::uint16_t schema_version = 1;
  EffectIdentity identity;
  core::FileOperation operation = core::FileOperation::Modify;
  std::uint32_t workspace_root_index = 0;
  std::string relative_path;
  std::optional<std::string> before_base64;
  std::int64_t captured_at_ms = 0;
  bool operator==(const StoredFileRecoveryPreimage&) const = default;
};
TARNO_JSON_DECLARE(StoredFileRecoveryPreimage);

struct FileRecoveryPreimage {
  static constexpr std::uint16_t kSchemaVersion = 1;
  static constexpr std::size_t kMaxPathBytes = 4096;
  static constexpr std::size_t kMaxBeforeBytes = 16 * 1024 * 1024;

  std::uint16_t schema_version = kSchemaVersion;
  EffectIdentity identity;
  core::FileOperation operation = core::FileOperation::Modify;
  std::uint32_t workspace_root_index = 0;
  std::string relative_path;
  std::optional<std::string> before;  // none exactly for create
  std::int64_t captured_at_ms = 0;

  // Builds and validates; reads no file and no clock.
  static std::expected<FileRecoveryPreimage, RecoveryVaultError> capture_in_root(
      const EffectIdentity& identity, core::FileOperation operation,
      std::uint32_t workspace_root_index, std::string_view relative_path,
      std::optional<std::string> before, std::int64_t captured_at_ms);
  static std::expected<FileRecoveryPreimage, RecoveryVaultError> from_stored(
      StoredFileRecoveryPreimage stored);

  std::expected<void, RecoveryVaultError> validate() const;
  StoredFileRecoveryPreimage to_stored() const;
  bool operator==(const FileRecoveryPreimage&) const = default;
};

// A pre-image proved to belong to one approved recovery target, with the post-state that the
// action's effect log observed (none when the change left no file).
struct BoundRecoveryPreimage {
  FileRecoveryPreimage preimage;
  core::ChangeJournalEntryId journal_entry_id;
  std::optional<core::ContentHash> observed_after_hash;
};

// True when every component of `path` is an ordinary name: not absolute, no "..", and no
// leading "."; empty segments and later "." segments are skipped as the path iterator does.
bool is_confined_relative_path(std::string_view path);

// The path rules of a pre-image: not blank, at most 4096 bytes, no NUL byte, confined. A
// recoverable write checks its target's path with them before it stores anything.
std::expected<void, RecoveryVaultError> validate_recovery_relative_path(std::string_view path);

}  // namespace tarno::chat_runner::recovery
