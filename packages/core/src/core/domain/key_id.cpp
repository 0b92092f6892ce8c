/*
 * Makes KeyId values from text and moves them through JSON and streams. read_json goes through
 * from_text, so an id read from JSON meets the same limits as one built in code.
 */
#include "core/domain/key_id.hpp"

#include <ostream>

#include "core/domain/text.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {

std::expected<KeyId, DomainError> KeyId::from_text(std::string_view text) {
  if (auto valid = validate_text("key_id", text, kMaxBytes); !valid)
    return std::unexpected(std::move(valid.error()));
  return KeyId(std::string(text));
}

bool read_json(json::Reader& reader, KeyId& value) {
  std::string text;
  if (!read_json(reader, text)) return false;
  auto id = KeyId::from_text(text);
  if (!id) return reader.fail(id.error().message());
  // Assigned last, so a failed read leaves the caller's id unchanged.
  value = std::move(*id);
  return true;
}

void write_json(json::Writer& writer, const KeyId& value) {
  writer.string(value.text());
}

std::ostream& operator<<(std::ostream& out, const KeyId& value) {
  return out << value.text();
}

}  // namespace tarno::core
