#pragma once

// The vault's sealed file format and its write-once file primitive.
//
// A sealed file is "TNRVLT1\0", a fresh 24-byte nonce, then the XChaCha20-Poly1305 ciphertext
// with its 16-byte tag. The associated data is a label rebuilt by the reader from what it
// expects (file kind, name), so a file copied or moved under another name fails to open.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "chat_runner/credentials/credential_key.hpp"
#include "chat_runner/recovery/recovery_vault_error.hpp"
#include "core/domain/domain_error.hpp"

namespace tarno::chat_runner::recovery {

inline constexpr std::string_view kSealMagic{"TNRVLT1\0", 8};
inline constexpr std::size_t kSealHeaderBytes = 32;    // magic and nonce
inline constexpr std::size_t kSealOverheadBytes = 48;  // header and tag

// Plaintext length + 48 bytes; fails only with Crypto.
std::expected<std::string, RecoveryVaultError> seal(const CredentialKey& key,
                                                    std::string_view label,
                                                    std::string_view plaintext);

// Every failure (short file, other magic, other key, other label, damage) is Crypto.
std::expected<std::string, RecoveryVaultError> open_ciphertext(const CredentialKey& key,
                                                               std::string_view label,
                                                               std::string_view sealed);

// Creates `path`, which must not exist, with exactly `bytes`: a ".tmp-{32 hex}" file created
// exclusively at 0600 in the same folder, flushed to stable storage, hard-linked to `path`
// (AlreadyExists when the name is taken; it is never replaced), the folder flushed, and the
// temporary name removed whatever happened. A crash leaves at most a ".tmp-" file.
std::expected<void, RecoveryVaultError> write_private_new(const std::filesystem::path& path,
                                                          std::string_view bytes);

// The largest file each kind of record can legally be, sealed: a reader never takes more.
// An effect log entry holds at most 64 bindings of fixed-size fields (about 16 KiB).
inline constexpr std::size_t kMaxWalEntryFileBytes = 64 * 1024;
// A pre-image holds up to 16 MiB of content in Base64 and a path of up to 4096 bytes.
inline constexpr std::size_t kMaxMaterialFileBytes = (16 * 1024 * 1024 + 2) / 3 * 4 + 64 * 1024;
// A reservation is a handful of ids and hashes; a result carries up to 64 target outcomes.
inline constexpr std::size_t kMaxReservationFileBytes = 64 * 1024;
inline constexpr std::size_t kMaxCommandResultFileBytes = 1024 * 1024;

// The whole of the vault file at `path`, opened without following a link and without waiting
// (a FIFO is refused, not waited on): Io when it cannot be opened or read, Corrupt "vault file
// type" for anything but a regular file, Corrupt "vault file size" past `max_bytes`.
std::expected<std::string, RecoveryVaultError> read_vault_file(const std::filesystem::path& path,
                                                               std::size_t max_bytes);

// "rv1-" and 32 hexadecimal digits, either case.
std::expected<void, core::DomainError> validate_opaque_ref(std::string_view text);

}  // namespace tarno::chat_runner::recovery
