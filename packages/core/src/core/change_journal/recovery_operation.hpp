#pragma once

// How one journal entry is undone; a recovery command names it per target.

#include <cstdint>

#include "json/fwd.hpp"

namespace tarno::core {

// "restore" puts local material back, "compensate" runs a compensating action, "unavailable"
// marks a change that cannot be undone.
enum class RecoveryOperation : std::uint8_t { Restore, Compensate, Unavailable };

bool read_json(json::Reader& reader, RecoveryOperation& value);
void write_json(json::Writer& writer, RecoveryOperation value);

}  // namespace tarno::core
