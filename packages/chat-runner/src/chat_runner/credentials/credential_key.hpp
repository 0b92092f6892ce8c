#pragma once

// A 32-byte secret the Station keeps in its credential store: the device key seed, the local
// data key or the recovery vault key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarno::chat_runner {

// Zeroed when released; copies are independent buffers that each wipe themselves. There is
// deliberately no way to print it.
class CredentialKey {
 public:
  static constexpr std::size_t kSize = 32;
  using Bytes = std::span<const std::uint8_t, kSize>;

  explicit CredentialKey(Bytes bytes);
  // Fresh bytes from the operating system's random source; aborts when there is none.
  static CredentialKey random();

  CredentialKey(const CredentialKey& other) = default;
  CredentialKey& operator=(const CredentialKey& other) = default;
  ~CredentialKey();

  Bytes bytes() const { return bytes_; }

  // In constant time.
  bool operator==(const CredentialKey& other) const;

 private:
  CredentialKey() = default;
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace tarno::chat_runner
