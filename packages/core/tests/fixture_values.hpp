#pragma once

// Small deterministic values that many test fixtures share.

#include <cstdint>
#include <string_view>

#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"

namespace tarno::core::fixture_values {

// The n-th id of a kind: its last byte is n (and its first byte `kind`, to keep kinds apart).
template <class Id>
Id id_of(std::uint8_t kind, std::uint8_t n) {
  UuidBytes bytes{};
  bytes[0] = kind;
  bytes[15] = n;
  return Id(bytes);
}
template <class Id>
Id id_of(std::uint8_t n) {
  return id_of<Id>(0, n);
}

inline ContentHash hash_of(std::string_view text) {
  return ContentHash::digest(text);
}

}  // namespace tarno::core::fixture_values
