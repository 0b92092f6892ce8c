#pragma once

// Typed 128-bit identifiers. Every kind of entity has its own type so that one kind's
// identifier cannot be passed where another's is expected; all of them behave alike.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

using UuidBytes = std::array<std::uint8_t, 16>;

// Why a text is not a UUID.
struct UuidError {
  std::string message;
  bool operator==(const UuidError&) const = default;
};

// Random version 4 bytes from the OS random source; aborts if there is none.
UuidBytes random_uuid_v4();
// Accepts 32 hex digits, the 36-character hyphenated form, that form in braces (38) or after
// a lowercase "urn:uuid:" (45); hex digits in either case, nothing around them.
std::expected<UuidBytes, UuidError> parse_uuid(std::string_view text);
// The hyphenated lowercase form.
std::string format_uuid(const UuidBytes& bytes);

bool read_uuid_json(json::Reader& reader, UuidBytes& bytes);
void write_uuid_json(json::Writer& writer, const UuidBytes& bytes);

template <class Tag>
class TypedId {
 public:
  TypedId() = default;  // the nil identifier
  explicit TypedId(const UuidBytes& bytes) : bytes_(bytes) {}

  // A fresh random identifier (the RFC 9562 version 4 layout).
  static TypedId new_v4() { return TypedId(random_uuid_v4()); }
  static std::expected<TypedId, UuidError> from_str(std::string_view text) {
    auto bytes = parse_uuid(text);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return TypedId(*bytes);
  }

  static TypedId nil() { return TypedId(); }
  bool is_nil() const { return bytes_ == UuidBytes{}; }
  const UuidBytes& bytes() const { return bytes_; }
  std::string to_string() const { return format_uuid(bytes_); }

  // By the bytes, first byte first: the order of the text form.
  auto operator<=>(const TypedId&) const = default;

  friend bool read_json(json::Reader& reader, TypedId& value) {
    return read_uuid_json(reader, value.bytes_);
  }
  friend void write_json(json::Writer& writer, const TypedId& value) {
    write_uuid_json(writer, value.bytes_);
  }
  friend std::ostream& operator<<(std::ostream& out, const TypedId& value) {
    return out << value.to_string();
  }

 private:
  UuidBytes bytes_{};
};

// A UUID with no entity kind, for references that may name several kinds (actors).
using Uuid = TypedId<struct AnyUuidTag>;

using StationId = TypedId<struct StationIdTag>;
using ChamberId = TypedId<struct ChamberIdTag>;
using PassageId = TypedId<struct PassageIdTag>;
using ActionId = TypedId<struct ActionIdTag>;
using StepId = TypedId<struct StepIdTag>;
using GateId = TypedId<struct GateIdTag>;
using SkillId = TypedId<struct SkillIdTag>;
using SkillVersionId = TypedId<struct SkillVersionIdTag>;
using SealId = TypedId<struct SealIdTag>;
using ChangeJournalEntryId = TypedId<struct ChangeJournalEntryIdTag>;

// The nil identifier reads and writes like any other but names nothing, so record rules
// refuse it in the fields they check: NilId(label).
template <class Tag>
std::expected<void, DomainError> require_not_nil(std::string_view label, const TypedId<Tag>& id) {
  if (id.is_nil()) return std::unexpected(DomainError::nil_id(label));
  return {};
}

}  // namespace tarno::core

template <class Tag>
struct fmt::formatter<tarno::core::TypedId<Tag>> : fmt::formatter<std::string_view> {
  auto format(const tarno::core::TypedId<Tag>& id, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(id.to_string(), ctx);
  }
};
