#pragma once

// The three ways in which data that an action produces may leave the Station.

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "json/fwd.hpp"

namespace tarno::core {

enum class DataEgressMode : std::uint8_t {
  LocalFirst,  // "local_first": output stays encrypted until the owner releases it
  Protected,   // "protected": protected values leave only as tokens
  Standard,    // "standard": the needed output goes to the service
};

std::string_view to_string(DataEgressMode mode);
std::ostream& operator<<(std::ostream& out, DataEgressMode mode);
bool read_json(json::Reader& reader, DataEgressMode& value);
void write_json(json::Writer& writer, DataEgressMode value);

}  // namespace tarno::core
