#pragma once

// The result of one connection attempt of the runner tunnel, which its reconnect loop acts on:
// the same type as the protocol-2 tunnel's. Cancelled: the runtime's token fired; Fatal: a
// credential problem that retrying cannot cure; SessionEnded: a session ran and ended; Failed:
// nothing was established, or the first answer was unusable.

#include "chat_runner/link/connection_outcome.hpp"

namespace tarno::chat_runner::runner_link {

using ConnectionOutcome = ConnectionOutcome;

}  // namespace tarno::chat_runner::runner_link
