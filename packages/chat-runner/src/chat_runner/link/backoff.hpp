#pragma once

// The wait between two connection attempts, and the attempt counter it grows with. The
// protocol-1 runner tunnel waits the same, plus a random part.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>

#include "chat_runner/link/connection_outcome.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner {

// 1 s for attempt 0 or 1, doubling per attempt up to 60 s; no random part.
std::chrono::milliseconds backoff_delay(std::uint32_t attempt);

// The attempt counter after an attempt that ended with `outcome` (not Cancelled or Fatal):
// 1 after a session, one more (saturating) after a failure.
std::uint32_t next_attempt(std::uint32_t attempt, ConnectionOutcome outcome);

// True once `delay` has passed; false as soon as the token is cancelled (also when both
// happen at once).
boost::asio::awaitable<bool> wait_for_reconnect(std::chrono::milliseconds delay,
                                                runtime::CancellationToken cancel);

}  // namespace tarno::chat_runner
