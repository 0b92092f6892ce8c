#pragma once

// Fixed-size binary values that travel as base64url text: Ed25519 public keys and signatures,
// and the nonces of the handshake.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

namespace detail {
// Decodes the one accepted text of `out.size()` bytes, else InvalidEncoding(label).
std::expected<void, DomainError> decode_value(std::string_view label, std::string_view text,
                                              std::span<std::uint8_t> out);
std::string encode_value(std::span<const std::uint8_t> bytes);
bool read_value_json(json::Reader& reader, std::string_view label, std::span<std::uint8_t> out);
void write_value_json(json::Writer& writer, std::span<const std::uint8_t> bytes);
}  // namespace detail

// `Traits` gives the size and the label that refusals carry.
template <class Traits>
class EncodedBytes {
 public:
  static constexpr std::size_t kSize = Traits::kSize;
  using Bytes = std::array<std::uint8_t, kSize>;

  EncodedBytes() = default;  // all zero
  explicit EncodedBytes(const Bytes& bytes) : bytes_(bytes) {}

  static std::expected<EncodedBytes, DomainError> from_base64(std::string_view text) {
    EncodedBytes out;
    if (auto decoded = detail::decode_value(Traits::kLabel, text, out.bytes_); !decoded)
      return std::unexpected(std::move(decoded.error()));
    return out;
  }
  std::string to_base64() const { return detail::encode_value(bytes_); }

  const Bytes& bytes() const { return bytes_; }

  auto operator<=>(const EncodedBytes&) const = default;

  friend bool read_json(json::Reader& reader, EncodedBytes& value) {
    return detail::read_value_json(reader, Traits::kLabel, value.bytes_);
  }
  friend void write_json(json::Writer& writer, const EncodedBytes& value) {
    detail::write_value_json(writer, value.bytes_);
  }
  friend std::ostream& operator<<(std::ostream& out, const EncodedBytes& value) {
    return out << value.to_base64();
  }

 private:
  Bytes bytes_{};
};

struct Ed25519PublicKeyTraits {
  static constexpr std::size_t kSize = 32;
  static constexpr std::string_view kLabel = "Ed25519 public key";
};
struct Ed25519SignatureTraits {
  static constexpr std::size_t kSize = 64;
  static constexpr std::string_view kLabel = "Ed25519 signature";
};
struct ChallengeNonceTraits {
  static constexpr std::size_t kSize = 32;
  static constexpr std::string_view kLabel = "challenge nonce";
};

// An encoded Edwards point (RFC 8032); not checked to be a point until a signature is verified.
using Ed25519PublicKey = EncodedBytes<Ed25519PublicKeyTraits>;
// R then S (RFC 8032).
using Ed25519Signature = EncodedBytes<Ed25519SignatureTraits>;
// Chosen by the service for one handshake or credential rotation.
using ChallengeNonce = EncodedBytes<ChallengeNonceTraits>;

}  // namespace tarno::core
