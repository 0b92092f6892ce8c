/*
 * Computes SHA-256 through libsodium and converts hashes to and from hex text. Reading takes
 * digits of either case and writing gives lowercase, so a hash read in uppercase is written back
 * in lowercase.
 */
#include "core/domain/content_hash.hpp"

#include <sodium.h>

#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {

ContentHash ContentHash::digest(std::span<const std::uint8_t> bytes) {
  Bytes out{};
  crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
  return ContentHash(out);
}

ContentHash ContentHash::digest(std::string_view bytes) {
  // Hashes exactly the view's bytes; no terminator or length is added.
  return digest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<ContentHash, DomainError> ContentHash::from_hex(std::string_view text) {
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // This test must come before the loop, which reads up to index 2 * 31 + 1 = 63 without checking
  // again.
  if (text.size() != 2 * kSize) return std::unexpected(DomainError::invalid_encoding("hash"));
  Bytes out{};
  for (std::size_t i = 0; i < kSize; ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(DomainError::invalid_encoding("hash"));
    // The first digit is the high half: "9f" gives hi 9 and lo 15, so 9 << 4 | 15 = 159.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return ContentHash(out);
}

std::string ContentHash::to_hex() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * kSize, '0');
  for (std::size_t i = 0; i < kSize; ++i) {
    out[2 * i] = kHex[bytes_[i] >> 4];
    out[2 * i + 1] = kHex[bytes_[i] & 0xF];
  }
  return out;
}

bool read_json(json::Reader& reader, ContentHash& value) {
  std::string text;
  if (!read_json(reader, text)) return false;
  auto hash = ContentHash::from_hex(text);
  // `value` is replaced only after the whole text has parsed.
  if (!hash) return reader.fail(hash.error().message());
  value = *hash;
  return true;
}

void write_json(json::Writer& writer, const ContentHash& value) {
  writer.string(value.to_hex());
}

}  // namespace tarno::core
