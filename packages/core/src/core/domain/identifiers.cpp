/*
 * Makes, parses and prints 128-bit identifiers as raw bytes, beneath the typed wrappers. Parsing
 * picks the form by length alone, strips braces or prefix, and hands the digits to one shared
 * routine; JSON reading and writing go through the same parser and formatter. Four input forms are
 * accepted, but output has just the hyphenated lowercase one.
 */
#include "core/domain/identifiers.hpp"

#include <sodium.h>

#include "core/crypto/sodium_ready.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

constexpr std::size_t kSimpleLength = 32;
constexpr std::size_t kHyphenatedLength = 36;
// The longer forms wrap the hyphenated one: 36 + 2 braces is 38, and 36 + 9 prefix characters is
// 45.
constexpr std::size_t kBracedLength = 38;
constexpr std::size_t kUrnLength = 45;
constexpr std::string_view kUrnPrefix = "urn:uuid:";

// Offsets of the hyphens in the hyphenated form.
constexpr bool is_hyphen_offset(std::size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A character for a message: itself when printable ASCII, else its byte value.
std::string shown(char c) {
  // Plain char may be signed, so a byte such as 0xC3 could be negative; the cast keeps the range
  // test and the hex output right.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return fmt::format("`{}`", c);
  return fmt::format("byte 0x{:02x}", byte);
}

// `digits` holds 32 hex digits, possibly with hyphens at the hyphenated offsets when
// `hyphenated`; `offset` is where they start in the caller's text, for messages (1-based).
std::expected<UuidBytes, UuidError> parse_digits(std::string_view digits, bool hyphenated,
                                                 std::size_t offset) {
  UuidBytes out{};
  // Counts digits, not characters. Callers pass 32 characters, or 36 with four hyphens skipped, so
  // it ends at 32 and fills exactly 16 bytes.
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (hyphenated && is_hyphen_offset(i)) {
      if (c != '-')
        return std::unexpected(UuidError{fmt::format(
            "invalid group separator: expected `-` at {}, found {}", offset + i + 1, shown(c))});
      continue;
    }
    const int v = hex_value(c);
    if (v < 0)
      return std::unexpected(UuidError{fmt::format(
          "invalid character: expected a hex digit, found {} at {}", shown(c), offset + i + 1)});
    // An even digit fills the high half and an odd one the low half: "4f" gives 0x40, then 0x4F.
    out[nibble / 2] = static_cast<std::uint8_t>(out[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
    ++nibble;
  }
  return out;
}

}  // namespace

UuidBytes random_uuid_v4() {
  ensure_sodium();
  UuidBytes bytes;
  randombytes_buf(bytes.data(), bytes.size());
  // Sets the version in the high four bits, so 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Sets the top two bits to binary 10, the RFC variant, so 0xFF becomes 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

std::expected<UuidBytes, UuidError> parse_uuid(std::string_view text) {
  switch (text.size()) {
    case kSimpleLength:
      return parse_digits(text, false, 0);
    case kHyphenatedLength:
      return parse_digits(text, true, 0);
    case kBracedLength:
      if (text.front() != '{' || text.back() != '}')
        return std::unexpected(
            UuidError{"invalid braces: expected the hyphenated form between `{` and `}`"});
      // Offset 1 counts the brace, so a bad first digit is reported at position 2 of the caller's
      // text.
      return parse_digits(text.substr(1, kHyphenatedLength), true, 1);
    case kUrnLength:
      if (!text.starts_with(kUrnPrefix))
        return std::unexpected(UuidError{"invalid prefix: expected `urn:uuid:`"});
      return parse_digits(text.substr(kUrnPrefix.size()), true, kUrnPrefix.size());
    default:
      return std::unexpected(UuidError{fmt::format(
          "invalid length: expected 32, 36, 38 or 45 characters, found {}", text.size())});
  }
}

std::string format_uuid(const UuidBytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kHyphenatedLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Byte positions, matching text offsets 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}

bool read_uuid_json(json::Reader& reader, UuidBytes& bytes) {
  const json::Token& token = reader.peek();
  if (token.kind != json::TokenKind::String)
    return reader.fail_type(token, "a formatted UUID string");
  reader.next();
  auto parsed = parse_uuid(reader.text_of(token));
  if (!parsed) return reader.fail("UUID parsing failed: " + parsed.error().message);
  // Assigned only after a successful parse, so a refused text leaves the caller's identifier
  // unchanged.
  bytes = *parsed;
  return true;
}

void write_uuid_json(json::Writer& writer, const UuidBytes& bytes) {
  writer.string(format_uuid(bytes));
}

}  // namespace tarno::core
