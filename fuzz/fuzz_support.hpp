#pragma once

// What the signed-record fuzzers share: fixed keys (so that seeds signed with them reach the
// signature checks), and the read / write / read-again check.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/crypto/device_key_id.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/domain/detached_signature.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::fuzz {

// The keys the seeds are signed with: the service's, the source Station's, the target's.
inline core::Ed25519Signer signer(std::uint8_t seed_byte) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(seed_byte);
  return core::Ed25519Signer::from_seed(seed);
}
inline const core::SigningKeyMetadata& service_key() {
  static const core::SigningKeyMetadata key{core::KeyId::from_text("tarno-cloud-2024").value(),
                                            core::SignatureAlgorithm::Ed25519,
                                            signer(0x51).public_key()};
  return key;
}
inline core::SigningKeyMetadata device_key(std::uint8_t seed_byte) {
  const auto public_key = signer(seed_byte).public_key();
  return {core::station_device_key_id(public_key).value(), core::SignatureAlgorithm::Ed25519,
          public_key};
}
inline const core::SigningKeyMetadata& source_key() {
  static const auto key = device_key(0x52);
  return key;
}
inline const core::SigningKeyMetadata& target_key() {
  static const auto key = device_key(0x53);
  return key;
}

// A record that reads must write, and its text must read back as the same record.
template <class T>
void require_round_trip(const T& value) {
  const auto written = json::to_text(value);
  if (!written) __builtin_trap();
  const auto again = json::from_text<T>(*written);
  if (!again || !(*again == value)) __builtin_trap();
}

// The record `text` reads as, after checking that it round-trips; none when it does not read.
template <class T>
std::optional<T> read_round_trip(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return std::nullopt;
  require_round_trip(*value);
  return std::move(*value);
}

// A private file (0600) holding `bytes`; not flushed, as nothing here outlives the process.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    __builtin_trap();
  ::close(fd);
}

}  // namespace tarno::fuzz
