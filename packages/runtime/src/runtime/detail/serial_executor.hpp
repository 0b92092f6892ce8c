#pragma once

// Where a wait may be raced. A race (`a || b`, with_timeout, unless_cancelled) cancels the losing
// wait through its cancellation slot on the thread that ended the other side, while the wait's
// own wake-up clears that slot wherever it runs; Asio's slots are not thread-safe. A strand, or a
// context run by one thread, runs one of the two at a time; a plain executor of a Runtime of
// several threads does not, and a race there would free memory in use once in a while.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>

namespace tarno::runtime::detail {

// Runtime marks its context when more than one thread runs it.
void mark_run_by_several_threads(boost::asio::execution_context& context);

// Stops the program, saying why, when a wait that can be cancelled would run on `executor` and
// that is a plain executor of a context marked as run by several threads: every run of such a
// race fails at once, not one in many with a freed block.
void require_serial_for_race(const boost::asio::any_io_executor& executor);

}  // namespace tarno::runtime::detail
