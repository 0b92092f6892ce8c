/*
 * Converts a pre-image between its in-memory form with raw bytes and its stored JSON form with
 * Base64, and enforces the rules both must meet. capture_in_root and from_stored each end in
 * validate(), so neither returns a value that breaks a rule. The fields are public and can be
 * changed afterwards, which is why validate() can also be called on its own.
 */
#include "chat_runner/recovery/recovery_preimage.hpp"

#include <sodium.h>

#include <filesystem>

#include "core/crypto/sodium_ready.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"

namespace tarno::chat_runner::recovery {
namespace {

using Stored = StoredFileRecoveryPreimage;
// These names are part of the sealed content. Renaming one changes the bytes that get hashed and
// the form expected from material already on disk.
constexpr auto kStored = json::record<Stored>(
    "StoredFileRecoveryPreimage", json::field("schema_version", &Stored::schema_version),
    json::field("identity", &Stored::identity), json::field("operation", &Stored::operation),
    json::field("workspace_root_index", &Stored::workspace_root_index, json::defaulted),
    json::field("relative_path", &Stored::relative_path),
    json::field("before_base64", &Stored::before_base64),
    json::field("captured_at_ms", &Stored::captured_at_ms));

std::string encode_base64(const std::string& bytes) {
  core::ensure_sodium();
  // The length macro counts the terminating zero. Five bytes need 8 Base64 characters, so the
  // buffer starts at 9 and is cut to 8 below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// Padding required, no stray bits, no characters outside the alphabet.
std::optional<std::string> decode_base64(const std::string& text) {
  core::ensure_sodium();
  if (text.size() % 4 != 0) return std::nullopt;
  // An upper bound that ignores padding: 8 characters reserve 6 bytes, and if the last one is "=",
  // `length` comes back as 5 and the buffer is trimmed to it.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium reports success even when it stops at a foreign
  // character. Comparing `end` with the end of the text is what rejects trailing content.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  // The decoder tolerates non-zero trailing bits on some versions; re-encoding tells.
  if (encode_base64(out) != text) return std::nullopt;
  return out;
}

}  // namespace

TARNO_JSON_RECORD(StoredFileRecoveryPreimage, kStored)

bool is_confined_relative_path(std::string_view text) {
  const std::filesystem::path path{std::string(text)};
  if (path.has_root_directory() || path.has_root_name()) return false;
  bool first = true;
  bool any = false;
  for (const auto& part : path) {
    const auto& name = part.native();
    if (name.empty()) continue;  // the trailing separator
    if (name == "..") return false;
    // "./a" is refused because the dot comes before any ordinary name, while "a/./b" passes
    // because there it changes nothing.
    if (name == ".") {
      if (first) return false;
      continue;
    }
    first = false;
    any = true;
  }
  // False for an empty path, which has no components.
  return any;
}

std::expected<void, RecoveryVaultError> validate_recovery_relative_path(std::string_view path) {
  if (auto text =
          core::validate_text("recovery_relative_path", path, FileRecoveryPreimage::kMaxPathBytes);
      !text)
    return std::unexpected(std::move(text.error()));
  // A C string ends at its first NUL, so a system call would see a shorter path than the one
  // checked here.
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(core::DomainError::invalid_encoding("recovery relative path"));
  if (!is_confined_relative_path(path))
    return std::unexpected(RecoveryVaultError::binding_mismatch("confined relative path"));
  return {};
}

std::expected<void, RecoveryVaultError> FileRecoveryPreimage::validate() const {
  using core::DomainError;
  if (schema_version != kSchemaVersion)
    return std::unexpected(RecoveryVaultError::corrupt("preimage schema"));
  if (auto ids = require_identity_ids(identity); !ids)
    return std::unexpected(std::move(ids.error()));
  if (auto path = validate_recovery_relative_path(relative_path); !path) return path;
  // Zero is the field's default, so a capture time that was never set is refused.
  if (captured_at_ms < 1) return std::unexpected(DomainError::invalid_time_range("preimage capture"));
  // The limit applies to the raw bytes. A full 16777216 bytes pass and grow to 22369624 characters
  // in Base64.
  if (before && before->size() > kMaxBeforeBytes)
    return std::unexpected(DomainError::field_too_long("recovery_preimage", kMaxBeforeBytes));
  // Rejects both wrong shapes: a create that carries old content, and another operation that
  // carries none. A file that existed but was empty has an empty string here, which still counts
  // as a value.
  if (before.has_value() == (operation == core::FileOperation::Create))
    return std::unexpected(RecoveryVaultError::binding_mismatch("file operation/preimage shape"));
  return {};
}

std::expected<FileRecoveryPreimage, RecoveryVaultError> FileRecoveryPreimage::capture_in_root(
    const EffectIdentity& identity, core::FileOperation operation,
    std::uint32_t workspace_root_index, std::string_view relative_path,
    std::optional<std::string> before, std::int64_t captured_at_ms) {
  FileRecoveryPreimage preimage{kSchemaVersion, identity, operation, workspace_root_index,
                                std::string(relative_path), std::move(before), captured_at_ms};
  if (auto valid = preimage.validate(); !valid) return std::unexpected(std::move(valid.error()));
  return preimage;
}

std::expected<FileRecoveryPreimage, RecoveryVaultError> FileRecoveryPreimage::from_stored(
    StoredFileRecoveryPreimage stored) {
  std::optional<std::string> before;
  if (stored.before_base64) {
    before = decode_base64(*stored.before_base64);
    if (!before) return std::unexpected(RecoveryVaultError::corrupt("preimage byte encoding"));
  }
  // The stored schema version is copied rather than replaced by the current one, so that
  // validate() can refuse a version it does not know.
  FileRecoveryPreimage preimage{stored.schema_version,       stored.identity,
                                stored.operation,            stored.workspace_root_index,
                                std::move(stored.relative_path), std::move(before),
                                stored.captured_at_ms};
  if (auto valid = preimage.validate(); !valid) return std::unexpected(std::move(valid.error()));
  return preimage;
}

// Performs no checks itself, so store_preimage validates before calling it.
StoredFileRecoveryPreimage FileRecoveryPreimage::to_stored() const {
  return StoredFileRecoveryPreimage{
      schema_version, identity,
      operation,      workspace_root_index,
      relative_path,  before ? std::optional(encode_base64(*before)) : std::nullopt,
      captured_at_ms};
}

}  // namespace tarno::chat_runner::recovery
