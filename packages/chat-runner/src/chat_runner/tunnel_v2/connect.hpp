#pragma once

// One attempt to connect the Station over protocol 2: the WebSocket, the handshake in which
// the device key proves the Station (hello, challenge, signed response, acceptance), the
// announcements, then the session until it ends.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "chat_runner/lib/runner_config.hpp"
#include "chat_runner/tunnel_v2/connection_context.hpp"
#include "chat_runner/tunnel_v2/connection_outcome.hpp"
#include "chat_runner/tunnel_v2/tunnel_settings.hpp"
#include "core/domain/detached_signature.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::tunnel_v2 {

// The version the hello announces; the tool descriptors' hashes include it.
inline constexpr std::string_view kAppVersion = "0.2.1";

boost::asio::awaitable<ConnectionOutcome> connect_once(const RunnerConfig& config,
                                                       const ConnectionContext& context,
                                                       runtime::CancellationToken cancel,
                                                       const TunnelSettings& settings);

// The placeholder signature that stands in the response while it is validated: the key id,
// "ed25519" and 64 zero bytes.
core::DetachedSignature empty_signature(const core::KeyId& key_id);

// The processor architecture of this machine as the hello names it: "x86_64", "aarch64", or
// the kernel's own word for another.
std::string station_architecture();

}  // namespace tarno::chat_runner::tunnel_v2
