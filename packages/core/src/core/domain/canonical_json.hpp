#pragma once

// Canonical JSON: the one byte form of a value that every hash and signature covers. Members
// are sorted by the keys' bytes, there is no white space, integers are plain decimals and
// doubles take the shortest round-trip digits. A record goes through its ordinary writer, so its
// names, tags and absent members are those of its JSON form.

#include <expected>
#include <string>

#include "core/domain/domain_error.hpp"
#include "json/canonical_writer.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace tarno::core {

// Appends the canonical text of a value tree to `out`.
std::expected<void, DomainError> write_canonical_value(const json::Value& value, std::string& out);

template <class T>
std::expected<std::string, DomainError> canonical_json_bytes(const T& value) {
  std::string out;
  if constexpr (std::is_same_v<T, json::Value>) {
    if (auto written = write_canonical_value(value, out); !written)
      return std::unexpected(std::move(written.error()));
  } else {
    // Straight from the record's writer: the bytes of its value tree, without building one.
    auto text = json::to_canonical_text(value);
    if (!text) return std::unexpected(DomainError::serialization(text.error().message));
    out = std::move(*text);
  }
  return out;
}

}  // namespace tarno::core
