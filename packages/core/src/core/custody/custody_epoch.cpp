/*
 * Steps custody epochs upward and converts them to and from plain numbers, refusing 0 on reading
 * but not on writing.
 */
#include "core/custody/custody_epoch.hpp"

#include <limits>
#include <ostream>

#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {

std::expected<CustodyEpoch, DomainError> CustodyEpoch::next() const {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Tested before adding, because unsigned addition would wrap the largest value round to 0, the
  // placeholder that no reader accepts.
  if (value_ == kMax) return std::unexpected(DomainError::field_too_long("custody_epoch", kMax));
  return CustodyEpoch(value_ + 1);
}

bool read_json(json::Reader& reader, CustodyEpoch& value) {
  std::uint64_t number = 0;
  if (!json::read_json(reader, number)) return false;
  if (number == 0) return reader.fail(DomainError::nil_id("custody_epoch").message());
  value = CustodyEpoch(number);
  return true;
}

void write_json(json::Writer& writer, CustodyEpoch value) {
  writer.unsigned_integer(value.value());
}

std::ostream& operator<<(std::ostream& out, CustodyEpoch value) {
  return out << value.value();
}

}  // namespace tarno::core
