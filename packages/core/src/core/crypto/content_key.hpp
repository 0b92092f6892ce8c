#pragma once

// Symmetric keys loaded from base64 text, and sealing byte strings under them with
// XChaCha20-Poly1305. A sealed string is nonce (24) || ciphertext || tag (16).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tarno::core {

enum class CryptoError : std::uint8_t {
  InvalidKey,  // key text is not canonical standard base64 of exactly 32 bytes
  Encrypt,     // the cipher refused the plaintext
  Decrypt,     // too short, damaged, or sealed under another key; callers cannot tell which
};

inline constexpr std::size_t kContentKeyBytes = 32;
inline constexpr std::size_t kSealNonceBytes = 24;
inline constexpr std::size_t kSealTagBytes = 16;
inline constexpr std::size_t kSealOverheadBytes = kSealNonceBytes + kSealTagBytes;

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using KeyBytes = std::span<const std::uint8_t, kContentKeyBytes>;

namespace detail {

// 32 bytes of key material that are zeroed when released. Copies are independent buffers and
// each wipes itself. There is deliberately no way to print it.
class WipedKeyBytes {
 public:
  explicit WipedKeyBytes(KeyBytes bytes);
  WipedKeyBytes(const WipedKeyBytes&) = default;
  WipedKeyBytes& operator=(const WipedKeyBytes&) = default;
  ~WipedKeyBytes();

  // Trims Unicode White_Space, then accepts only canonical padded standard base64 of 32 bytes.
  static std::expected<WipedKeyBytes, CryptoError> from_base64(std::string_view text);

  KeyBytes bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kContentKeyBytes> bytes_;
};

}  // namespace detail

// The random-nonce seal of `plaintext` under `key`: plaintext.size() + 40 bytes.
std::expected<Bytes, CryptoError> aead_encrypt(KeyBytes key, ByteView plaintext);

// The plaintext of a sealed string; nothing is released unless the tag verifies.
std::expected<Bytes, CryptoError> aead_decrypt(KeyBytes key, ByteView sealed);

class MasterKey {
 public:
  explicit MasterKey(KeyBytes bytes) : key_(bytes) {}
  static std::expected<MasterKey, CryptoError> from_base64(std::string_view text);

  KeyBytes bytes() const { return key_.bytes(); }

 private:
  explicit MasterKey(detail::WipedKeyBytes key) : key_(std::move(key)) {}
  detail::WipedKeyBytes key_;
};

class AuditContentKey {
 public:
  explicit AuditContentKey(KeyBytes bytes) : key_(bytes) {}
  static std::expected<AuditContentKey, CryptoError> from_base64(std::string_view text);

  KeyBytes bytes() const { return key_.bytes(); }

  std::expected<Bytes, CryptoError> seal(ByteView plaintext) const {
    return aead_encrypt(bytes(), plaintext);
  }
  std::expected<Bytes, CryptoError> open(ByteView sealed) const {
    return aead_decrypt(bytes(), sealed);
  }

 private:
  explicit AuditContentKey(detail::WipedKeyBytes key) : key_(std::move(key)) {}
  detail::WipedKeyBytes key_;
};

}  // namespace tarno::core
