/*
 * Fills a 32-byte key from given or random bytes, wipes it on destruction and compares two keys
 * without stopping at the first difference.
 */
#include "chat_runner/credentials/credential_key.hpp"

#include <sodium.h>

#include <algorithm>

#include "core/crypto/sodium_ready.hpp"

namespace tarno::chat_runner {

CredentialKey::CredentialKey(Bytes bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

CredentialKey CredentialKey::random() {
  core::ensure_sodium();
  CredentialKey key;
  randombytes_buf(key.bytes_.data(), key.bytes_.size());
  return key;
}

CredentialKey::~CredentialKey() {
  // Unlike a plain memset, this call is not optimised away although the buffer is about to die.
  sodium_memzero(bytes_.data(), bytes_.size());
}

bool CredentialKey::operator==(const CredentialKey& other) const {
  return sodium_memcmp(bytes_.data(), other.bytes_.data(), kSize) == 0;
}

}  // namespace tarno::chat_runner
