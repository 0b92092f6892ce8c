#pragma once

// The number of a custody period of a Passage. Every handoff moves a Passage from one epoch to
// the next; epochs start at 1, so no reader ever yields 0.

#include <compare>
#include <cstdint>
#include <expected>
#include <iosfwd>

#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

class CustodyEpoch {
 public:
  constexpr CustodyEpoch() = default;  // 0: only as a placeholder or an in-memory argument
  constexpr explicit CustodyEpoch(std::uint64_t value) : value_(value) {}

  constexpr std::uint64_t value() const { return value_; }

  // The epoch one above, or FieldTooLong("custody_epoch", 2^64 - 1) at the largest value.
  std::expected<CustodyEpoch, DomainError> next() const;

  auto operator<=>(const CustodyEpoch&) const = default;

 private:
  std::uint64_t value_ = 0;
};

// A plain JSON number; 0 fails the read with "custody_epoch must not be a nil UUID".
bool read_json(json::Reader& reader, CustodyEpoch& value);
void write_json(json::Writer& writer, CustodyEpoch value);
std::ostream& operator<<(std::ostream& out, CustodyEpoch value);

}  // namespace tarno::core
