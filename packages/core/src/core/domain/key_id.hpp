#pragma once

// The identifier under which a signing key's signatures are sent.

#include <compare>
#include <cstddef>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

class KeyId {
 public:
  static constexpr std::size_t kMaxBytes = 128;

  // Empty: only a placeholder for a reader to fill; from_text never makes one.
  KeyId() = default;

  // Not blank and at most 128 bytes, else EmptyField("key_id") or FieldTooLong("key_id", 128).
  // The text is kept as given, surrounding white space included: ids compare byte for byte.
  static std::expected<KeyId, DomainError> from_text(std::string_view text);

  const std::string& text() const { return text_; }

  auto operator<=>(const KeyId&) const = default;

 private:
  explicit KeyId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

bool read_json(json::Reader& reader, KeyId& value);
void write_json(json::Writer& writer, const KeyId& value);
std::ostream& operator<<(std::ostream& out, const KeyId& value);

}  // namespace tarno::core
