#pragma once

// The wait between two connection attempts of the runner tunnel: the protocol-2 tunnel's wait
// (1 s doubling up to 60 s with the failures in a row) plus a jitter of up to a quarter, so that
// Stations that lost the service together do not come back together.

#include <chrono>
#include <cstdint>

#include "chat_runner/link/backoff.hpp"
#include "chat_runner/runner_link/connection_outcome.hpp"

namespace tarno::chat_runner::runner_link {

// chat_runner::backoff_delay(attempt) plus the jitter `subsecond_nanos` % ((capped / 4) | 1).
std::chrono::milliseconds backoff_delay(std::uint32_t attempt, std::uint32_t subsecond_nanos);
// The same with the sub-second nanoseconds of the wall clock (0 before the epoch).
std::chrono::milliseconds backoff_delay(std::uint32_t attempt);

// The counter and the wait are the ones both links share.
using chat_runner::next_attempt;
using chat_runner::wait_for_reconnect;

}  // namespace tarno::chat_runner::runner_link
