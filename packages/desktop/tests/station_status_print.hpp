#pragma once

// Failures print a Station's statuses readably (gtest finds this beside the status type).

#include <ostream>

#include "station/supervisor/station_status.hpp"

namespace tarno::station {

inline void PrintTo(const StationStatus& status, std::ostream* out) {
  *out << "{state " << static_cast<int>(status.state) << ", owner "
       << status.owner_user_id.value_or("none") << ", message " << status.message.value_or("none")
       << "}";
}

}  // namespace tarno::station
