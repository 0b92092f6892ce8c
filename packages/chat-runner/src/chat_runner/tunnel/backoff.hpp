#pragma once

// The wait between two connection attempts of the runner tunnel: it doubles from 1 s up to
// 60 s with the failures in a row, plus a jitter of up to a quarter, so that Stations that lost
// the service together do not come back together.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>

#include "chat_runner/tunnel/connection_outcome.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::tunnel {

// 1000 ms << min(attempt - 1, 6) (attempt 0 counts as 1), capped at 60000 ms, plus the jitter
// `subsecond_nanos` % ((capped / 4) | 1).
std::chrono::milliseconds backoff_delay(std::uint32_t attempt, std::uint32_t subsecond_nanos);
// The same with the sub-second nanoseconds of the wall clock (0 before the epoch).
std::chrono::milliseconds backoff_delay(std::uint32_t attempt);

// The attempt counter after an outcome: 1 after a session, one more (saturating) after a
// failure; unchanged otherwise.
std::uint32_t next_attempt(std::uint32_t attempt, ConnectionOutcome outcome);

// True once `delay` has passed; false as soon as `cancel` fires (also when both are ready).
boost::asio::awaitable<bool> wait_for_reconnect(std::chrono::milliseconds delay,
                                                runtime::CancellationToken cancel);

}  // namespace tarno::chat_runner::tunnel
