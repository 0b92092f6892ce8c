#pragma once

// Time as the review brokers and dialogs read it: Unix milliseconds, with arithmetic that
// saturates, since deadlines come from the service and may sit anywhere in the 64-bit range.

#include <cstdint>
#include <functional>

namespace tarno::desktop::recovery_review {

// The system clock in milliseconds since 1970-01-01 UTC; 0 before 1970, saturating at the
// largest value.
std::int64_t unix_time_ms();

// Where a broker reads "now"; tests hand in their own.
using ReviewClock = std::function<std::int64_t()>;

std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace tarno::desktop::recovery_review
