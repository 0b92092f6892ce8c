#pragma once

// The result of one connection attempt, which the reconnect loop acts on.

#include <cstdint>

namespace tarno::chat_runner {

enum class ConnectionOutcome : std::uint8_t {
  Cancelled = 0,     // the runtime's token fired: stop without error
  Fatal = 1,         // identity, trust, signing or local configuration: stop with an error
  SessionEnded = 2,  // an accepted session ended: wait the first back-off step
  Failed = 3,        // retryable, before or during the handshake: back off further
};

}  // namespace tarno::chat_runner
