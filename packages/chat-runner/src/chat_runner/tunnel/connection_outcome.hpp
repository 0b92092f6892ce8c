#pragma once

// The result of one connection attempt of the runner tunnel, which its reconnect loop acts on.
// The same four values, in the same order, as the protocol-2 tunnel's.

#include <cstdint>

namespace tarno::chat_runner::tunnel {

enum class ConnectionOutcome : std::uint8_t {
  Cancelled = 0,     // the runtime's token fired: stop without error
  Fatal = 1,         // a credential problem that retrying cannot cure: stop with an error
  SessionEnded = 2,  // a session ran and ended: wait the first back-off step
  Failed = 3,        // nothing was established, or the first answer was unusable: back off further
};

}  // namespace tarno::chat_runner::tunnel
