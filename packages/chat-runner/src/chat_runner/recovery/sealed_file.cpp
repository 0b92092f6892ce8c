/*
 * Encrypts and authenticates byte strings with XChaCha20-Poly1305, and reads and writes private
 * files of bounded size. The sealed form is the magic, a 24-byte nonce, then the ciphertext with
 * its 16-byte tag; seal() builds this layout and open_ciphertext() takes it apart. The file
 * functions do not look at the layout, so a caller seals before write_private_new() and opens
 * after read_vault_file().
 */
#include "chat_runner/recovery/sealed_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "chat_runner/recovery/vault_files.hpp"
#include "core/crypto/sodium_ready.hpp"
#include "core/domain/identifiers.hpp"
#include "core/domain/text.hpp"

namespace tarno::chat_runner::recovery {
namespace {

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::string temporary_name() {
  auto random = core::format_uuid(core::random_uuid_v4());
  std::erase(random, '-');
  return std::string(kTemporaryPrefix) + random;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::expected<std::string, RecoveryVaultError> seal(const CredentialKey& key,
                                                    std::string_view label,
                                                    std::string_view plaintext) {
  core::ensure_sodium();
  // Encryption writes straight into this buffer, so the overhead constant has to cover the magic,
  // the nonce and the tag.
  std::string sealed(plaintext.size() + kSealOverheadBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  std::copy(kSealMagic.begin(), kSealMagic.end(), sealed.begin());
  // A nonce must not repeat under one key. At 24 bytes it is long enough to be drawn at random,
  // with no counter to keep.
  randombytes_buf(out + kSealMagic.size(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out + kSealHeaderBytes, &written, bytes_of(plaintext), plaintext.size(),
          bytes_of(label), label.size(), nullptr, out + kSealMagic.size(),
          key.bytes().data()) != 0 ||
      written != plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES)
    return std::unexpected(RecoveryVaultError::Crypto{});
  return sealed;
}

std::expected<std::string, RecoveryVaultError> open_ciphertext(const CredentialKey& key,
                                                               std::string_view label,
                                                               std::string_view sealed) {
  static_assert(kSealHeaderBytes ==
                kSealMagic.size() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  // The length test also keeps the substr() below within range, as it throws when the start lies
  // past the end.
  if (sealed.size() <= kSealHeaderBytes || !sealed.starts_with(kSealMagic))
    return std::unexpected(RecoveryVaultError::Crypto{});
  const auto ciphertext = sealed.substr(kSealHeaderBytes);
  // Without this check the unsigned subtraction below would wrap: 10 bytes minus a 16-byte tag
  // would ask for an enormous buffer.
  if (ciphertext.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES)
    return std::unexpected(RecoveryVaultError::Crypto{});
  core::ensure_sodium();
  std::string plaintext(ciphertext.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long written = 0;
  // A wrong key, a different label and a changed ciphertext byte all end in the same Crypto error.
  // The nonce argument runs on past the nonce, but the cipher reads just its first 24 bytes.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plaintext.data()), &written, nullptr,
          bytes_of(ciphertext), ciphertext.size(), bytes_of(label), label.size(),
          bytes_of(sealed.substr(kSealMagic.size())), key.bytes().data()) != 0)
    return std::unexpected(RecoveryVaultError::Crypto{});
  plaintext.resize(written);
  return plaintext;
}

std::expected<std::string, RecoveryVaultError> read_vault_file(const std::filesystem::path& path,
                                                               std::size_t max_bytes) {
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
  // waiting on a FIFO, so the type check below gets to run. That check uses the descriptor, so it
  // describes the very file that is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(RecoveryVaultError::io(errno));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(RecoveryVaultError::io(errno));
  if (!S_ISREG(status.st_mode))
    return std::unexpected(RecoveryVaultError::corrupt("vault file type"));
  if (static_cast<std::uint64_t>(status.st_size) > max_bytes)
    return std::unexpected(RecoveryVaultError::corrupt("vault file size"));
  // The extra byte reveals growth after the size check. With a limit of 100, a file that has grown
  // to 150 gives 101 bytes and is refused instead of being silently cut at 100.
  auto bytes = read_up_to(fd.get(), max_bytes + 1);
  if (!bytes) return std::unexpected(RecoveryVaultError::io(errno));
  if (bytes->size() > max_bytes)  // it grew while it was read
    return std::unexpected(RecoveryVaultError::corrupt("vault file size"));
  return std::move(*bytes);
}

// Publishes a file under a name that must not exist yet: write a temporary file, flush it, link it
// to the final name, then flush the folder. The order ensures that the final name never refers to
// partly written content.
std::expected<void, RecoveryVaultError> write_private_new(const std::filesystem::path& path,
                                                          std::string_view bytes) {
  const auto name = path.filename();
  const auto parent = path.parent_path();
  if (parent.empty() || name.empty()) return std::unexpected(RecoveryVaultError::corrupt("vault file parent"));

  // Kept in the same folder because a hard link cannot cross file systems.
  const auto temporary = parent / temporary_name();
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600));
  if (!file.valid()) return std::unexpected(RecoveryVaultError::io(errno));

  // Runs as a lambda so that each early return still reaches the cleanup below, and so that errno
  // is captured before close and unlink can change it.
  auto result = [&]() -> std::expected<void, RecoveryVaultError> {
    if (!write_all(file.get(), bytes) || !files::flush(file.get()))
      return std::unexpected(RecoveryVaultError::io(errno));
    // link() fails with EEXIST if the name is taken, whereas rename() would replace the existing
    // file.
    if (::link(temporary.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) return std::unexpected(RecoveryVaultError::AlreadyExists{});
      return std::unexpected(RecoveryVaultError::io(errno));
    }
    // Flushing the file does not make its new directory entry durable; that takes a flush of the
    // folder. An error from here on is returned although the final name already exists.
    UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return std::unexpected(RecoveryVaultError::io(errno));
    if (!files::flush(folder.get())) return std::unexpected(RecoveryVaultError::io(errno));
    if (!folder.close()) return std::unexpected(RecoveryVaultError::io(errno));
    return {};
  }();
  file.close();
  ::unlink(temporary.c_str());
  return result;
}

std::expected<void, core::DomainError> validate_opaque_ref(std::string_view text) {
  if (auto bounded = core::validate_text("recovery_opaque_ref", text, 128); !bounded)
    return std::unexpected(std::move(bounded.error()));
  constexpr std::string_view kPrefix = "rv1-";
  // Exactly 4 + 32 = 36 characters, with hex digits of either case. This leaves no room for a
  // slash or a dot, so an accepted reference cannot add path components.
  if (text.size() != kPrefix.size() + 32 || !text.starts_with(kPrefix) ||
      !std::ranges::all_of(text.substr(kPrefix.size()), is_hex_digit))
    return std::unexpected(core::DomainError::invalid_encoding("recovery opaque reference"));
  return {};
}

}  // namespace tarno::chat_runner::recovery
