#pragma once

// The stop signals of a process: SIGTERM and SIGINT (Ctrl-C).

#include <boost/asio/awaitable.hpp>

#include "runtime/cancellation.hpp"

namespace tarno::runtime {

// Waits for SIGTERM or SIGINT and returns its number. While it waits, those signals no longer
// end the process.
boost::asio::awaitable<int> stop_signal();

// Waits for a stop signal and cancels `token`; ends early, without cancelling, when `token` is
// cancelled otherwise.
boost::asio::awaitable<void> cancel_on_stop_signal(CancellationToken token);

}  // namespace tarno::runtime
