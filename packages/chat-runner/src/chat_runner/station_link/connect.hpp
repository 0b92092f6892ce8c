#pragma once

// One attempt to connect the Station over protocol 2: the WebSocket, the handshake in which
// the device key proves the Station (hello, challenge, signed response, acceptance), the
// announcements, then the session until it ends. Cancelling `cancel` breaks the connection
// off at once, so no step waits on a peer that stopped reading.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/link/connection_outcome.hpp"
#include "chat_runner/station_link/tunnel_settings.hpp"
#include "chat_runner/station_requests/connection_context.hpp"
#include "core/domain/detached_signature.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::station_link {

// The version the hello announces; the tool descriptors' hashes include it.
inline constexpr std::string_view kAppVersion = "0.2.1";

boost::asio::awaitable<ConnectionOutcome> connect_once(
    const RunnerConfig& config, const station_requests::ConnectionContext& context,
    runtime::CancellationToken cancel, const TunnelSettings& settings);

// The placeholder signature that stands in the response while it is validated: the key id,
// "ed25519" and 64 zero bytes.
core::DetachedSignature empty_signature(const core::KeyId& key_id);

// The processor architecture of this machine as the hello names it: "x86_64", "aarch64", or
// the kernel's own word for another.
std::string station_architecture();

}  // namespace tarno::chat_runner::station_link
