#pragma once

// SHA-256 content hashes, written as 64 lowercase hex digits.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/domain/canonical_json.hpp"
#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

class ContentHash {
 public:
  static constexpr std::size_t kSize = 32;
  using Bytes = std::array<std::uint8_t, kSize>;

  ContentHash() = default;  // all zero bytes
  explicit ContentHash(const Bytes& bytes) : bytes_(bytes) {}

  static ContentHash digest(std::span<const std::uint8_t> bytes);
  static ContentHash digest(std::string_view bytes);

  // The hash of a value's canonical JSON.
  template <class T>
  static std::expected<ContentHash, DomainError> of_canonical(const T& value) {
    auto bytes = canonical_json_bytes(value);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return digest(*bytes);
  }

  // 64 hex digits in either case; anything else is InvalidEncoding("hash").
  static std::expected<ContentHash, DomainError> from_hex(std::string_view text);

  std::string to_hex() const;
  const Bytes& bytes() const { return bytes_; }

  auto operator<=>(const ContentHash&) const = default;

 private:
  Bytes bytes_{};
};

bool read_json(json::Reader& reader, ContentHash& value);
void write_json(json::Writer& writer, const ContentHash& value);

}  // namespace tarno::core
