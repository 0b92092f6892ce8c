#pragma once

// The clock of the service records: milliseconds since the Unix epoch, strictly increasing
// from one revision to the next even when the wall clock goes back.

#include <cstdint>
#include <expected>

#include "station/managed_service/managed_service_error.hpp"
#include "station/managed_service/service_record.hpp"

namespace tarno::station::managed_service {

// ClockUnavailable before the epoch or beyond a signed 64-bit count.
std::expected<std::int64_t, ManagedServiceError> unix_time_ms();

// The larger of the record's time + 1 and the clock; NonMonotonicRecordTime, before the clock is
// read, when the record's time is already the largest value.
std::expected<std::int64_t, ManagedServiceError> next_record_time(
    const SignedServiceRecord& record);

}  // namespace tarno::station::managed_service
