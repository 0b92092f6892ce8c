/*
 * Decodes base64 key text into buffers that wipe themselves, and seals and opens byte strings
 * under a 32-byte key with libsodium. MasterKey and AuditContentKey both load through
 * WipedKeyBytes::from_base64, which alone decides what key text is accepted. A sealed string
 * carries its own nonce in front, so aead_decrypt needs only the key and the bytes that
 * aead_encrypt returned.
 */
#include "core/crypto/content_key.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "core/crypto/sodium_ready.hpp"
#include "core/domain/text.hpp"

namespace tarno::core {
namespace {

// libsodium reads and writes these lengths through bare pointers, so a mismatch must stop the
// build.
static_assert(kContentKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kSealNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kSealTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);

// Zeroes a scratch buffer that held key material, whichever way the scope is left.
struct Wipe {
  // Borrowed, not owned: declare the buffer before its Wipe, so that it is still alive when the
  // destructor runs.
  void* data;
  std::size_t size;
  ~Wipe() { sodium_memzero(data, size); }
};

}  // namespace

namespace detail {

WipedKeyBytes::WipedKeyBytes(KeyBytes bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

WipedKeyBytes::~WipedKeyBytes() {
  sodium_memzero(bytes_.data(), bytes_.size());
}

std::expected<WipedKeyBytes, CryptoError> WipedKeyBytes::from_base64(std::string_view text) {
  ensure_sodium();
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  constexpr std::size_t kEncodedSize = sodium_base64_ENCODED_LEN(kContentKeyBytes, kVariant);
  const std::string_view encoded = trim_unicode_white_space(text);
  // kEncodedSize counts the terminating NUL; a canonical key text is one shorter (44).
  if (encoded.size() != kEncodedSize - 1) return std::unexpected(CryptoError::InvalidKey);

  std::array<std::uint8_t, kContentKeyBytes> decoded;
  const Wipe wipe_decoded{decoded.data(), decoded.size()};
  std::size_t decoded_size = 0;
  const char* end = nullptr;
  // No ignore set, so any stray character stops the decoder; `end` shows whether it did.
  if (sodium_base642bin(decoded.data(), decoded.size(), encoded.data(), encoded.size(), nullptr,
                        &decoded_size, &end, kVariant) != 0 ||
      end != encoded.data() + encoded.size() || decoded_size != kContentKeyBytes) {
    return std::unexpected(CryptoError::InvalidKey);
  }

  // Re-encoding must give the text back: rules out non-zero spare bits and odd padding, in case
  // the decoder tolerated either.
  std::array<char, kEncodedSize> canonical;
  const Wipe wipe_canonical{canonical.data(), canonical.size()};
  sodium_bin2base64(canonical.data(), canonical.size(), decoded.data(), decoded.size(), kVariant);
  // 32 bytes are ten groups of three with two left over, so the text ends in three digits and one
  // '='. The third digit has two spare bits, and without this check four spellings could name one
  // key.
  if (encoded != std::string_view(canonical.data(), kEncodedSize - 1)) {
    return std::unexpected(CryptoError::InvalidKey);
  }
  // The result takes its own copy before the two Wipe destructors zero the scratch buffers.
  return WipedKeyBytes(decoded);
}

}  // namespace detail

std::expected<Bytes, CryptoError> aead_encrypt(KeyBytes key, ByteView plaintext) {
  ensure_sodium();
  // Subtracting from max_size keeps the check itself from wrapping, and makes the addition below
  // fit.
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_messagebytes_max() ||
      plaintext.size() > Bytes().max_size() - kSealOverheadBytes) {
    return std::unexpected(CryptoError::Encrypt);
  }
  Bytes sealed(plaintext.size() + kSealOverheadBytes);
  // A nonce used twice under one key would break the seal; 24 random bytes make a repeat
  // negligible, so no counter is kept.
  randombytes_buf(sealed.data(), kSealNonceBytes);
  // libsodium wants a valid pointer even for an empty message.
  const unsigned char none = 0;
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          sealed.data() + kSealNonceBytes, &written, plaintext.empty() ? &none : plaintext.data(),
          plaintext.size(), nullptr, 0, nullptr, sealed.data(), key.data()) != 0 ||
      written != plaintext.size() + kSealTagBytes) {
    return std::unexpected(CryptoError::Encrypt);
  }
  return sealed;
}

std::expected<Bytes, CryptoError> aead_decrypt(KeyBytes key, ByteView sealed) {
  ensure_sodium();
  // Keeps the subtraction for the plaintext size from wrapping. Exactly 40 bytes is valid: the
  // seal of an empty plaintext.
  if (sealed.size() < kSealOverheadBytes) return std::unexpected(CryptoError::Decrypt);
  const ByteView nonce = sealed.first(kSealNonceBytes);
  const ByteView ciphertext = sealed.subspan(kSealNonceBytes);
  Bytes plaintext(ciphertext.size() - kSealTagBytes);
  unsigned char none = 0;
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plaintext.empty() ? &none : plaintext.data(), &written, nullptr, ciphertext.data(),
          ciphertext.size(), nullptr, 0, nonce.data(), key.data()) != 0 ||
      written != plaintext.size()) {
    return std::unexpected(CryptoError::Decrypt);
  }
  return plaintext;
}

std::expected<MasterKey, CryptoError> MasterKey::from_base64(std::string_view text) {
  auto key = detail::WipedKeyBytes::from_base64(text);
  if (!key) return std::unexpected(key.error());
  // WipedKeyBytes has no move constructor, so this copies; the local key holds its bytes until its
  // own destructor wipes them.
  return MasterKey(std::move(*key));
}

std::expected<AuditContentKey, CryptoError> AuditContentKey::from_base64(std::string_view text) {
  auto key = detail::WipedKeyBytes::from_base64(text);
  if (!key) return std::unexpected(key.error());
  return AuditContentKey(std::move(*key));
}

}  // namespace tarno::core
