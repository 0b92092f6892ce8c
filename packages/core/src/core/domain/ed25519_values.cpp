/*
 * Moves fixed-size byte values between memory, base64url text and JSON strings, turning a refused
 * text into a reader failure that carries the DomainError's message.
 */
#include "core/domain/ed25519_values.hpp"

#include "core/domain/base64url.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core::detail {

std::expected<void, DomainError> decode_value(std::string_view label, std::string_view text,
                                              std::span<std::uint8_t> out) {
  // The span's size sets the length to match: 32 bytes for a public key, 64 for a signature.
  if (!base64url_decode_exact(text, out))
    return std::unexpected(DomainError::invalid_encoding(label));
  return {};
}

std::string encode_value(std::span<const std::uint8_t> bytes) {
  return base64url_encode(bytes);
}

bool read_value_json(json::Reader& reader, std::string_view label, std::span<std::uint8_t> out) {
  std::string text;
  if (!read_json(reader, text)) return false;
  if (auto decoded = decode_value(label, text, out); !decoded)
    return reader.fail(decoded.error().message());
  return true;
}

void write_value_json(json::Writer& writer, std::span<const std::uint8_t> bytes) {
  writer.string(base64url_encode(bytes));
}

}  // namespace tarno::core::detail
