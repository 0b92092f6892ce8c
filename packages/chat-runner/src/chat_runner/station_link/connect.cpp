/*
 * Carries out one protocol-2 connection attempt, from opening the WebSocket to the end of the
 * session on it. connect_once goes straight through its stages: connect, probe the tools, claim an
 * identity, send the hello, answer the challenge, check the verdict, announce tools and
 * permissions, then run the session. Any stage can leave early: Failed covers connection trouble
 * and unusable answers, Fatal covers denials and bad configuration or data, and Cancelled covers a
 * stop. The tool list is probed before the hello because the hello carries its digest.
 */
#include "chat_runner/station_link/connect.hpp"

#include <spdlog/spdlog.h>
#include <sys/utsname.h>

#include <optional>

#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/link/connection_breaker.hpp"
#include "chat_runner/station_link/framing.hpp"
#include "chat_runner/station_link/session.hpp"
#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/unix_time.hpp"
#include "runtime/unless_cancelled.hpp"
#include "runtime/websocket.hpp"

namespace tarno::chat_runner::station_link {

using station_requests::ConnectionContext;
using station_requests::make_shared_state;
using station_requests::tunnel_log;
namespace {
namespace asio = boost::asio;

// The verdict or challenge of the handshake, or the outcome that ends the attempt.
bool usable(const DownFrame& frame) {
  // A frame needs protocol 2, a message id that is not nil and a generation other than 0. Callers
  // test this before looking at the message, so even a denial in an unusable frame yields Failed
  // rather than Fatal.
  return frame.protocol == 2 && !frame.message_id.is_nil() && frame.connection_generation != 0;
}

// `frame` is taken by value so that it lives in this coroutine until send_up is done; send_as,
// whose local it came from, has returned by then.
asio::awaitable<bool> send_frame(runtime::WebSocket& socket, UpFrame frame,
                                 std::chrono::milliseconds limit) {
  co_return co_await send_up(socket, frame, limit);
}

// Not a coroutine: g++ 12 destroys a class prvalue passed straight to a coroutine twice.
asio::awaitable<bool> send_as(runtime::WebSocket& socket, core::StationUpMsgV2 message,
                              std::uint64_t generation, std::chrono::milliseconds limit) {
  auto frame = up_frame(std::move(message), generation);
  return send_frame(socket, std::move(frame), limit);
}

}  // namespace

// Names the key and the algorithm before a signature exists. connect_once validates the response
// and derives its signing bytes with this in place, then overwrites it with the real signature.
core::DetachedSignature empty_signature(const core::KeyId& key_id) {
  core::DetachedSignature signature;
  signature.key_id = key_id;
  signature.algorithm = core::SignatureAlgorithm::Ed25519;
  signature.signature = core::Ed25519Signature();
  return signature;
}

// Asks the running kernel first and folds the alternative spellings together: "amd64" becomes
// "x86_64" and "arm64" becomes "aarch64". Another name, such as "riscv64", is passed on unchanged.
// The architecture the program was built for is used only when uname fails or gives an empty name.
std::string station_architecture() {
  utsname name{};
  std::string machine;
  if (uname(&name) == 0) machine = name.machine;
  if (machine == "x86_64" || machine == "amd64") return "x86_64";
  if (machine == "aarch64" || machine == "arm64") return "aarch64";
  if (!machine.empty()) return machine;
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

asio::awaitable<ConnectionOutcome> connect_once(const RunnerConfig& config,
                                                const ConnectionContext& context,
                                                runtime::CancellationToken cancel,
                                                const TunnelSettings& settings) {
  if (!config.station_v2) co_return ConnectionOutcome::Fatal;
  const auto& v2 = *config.station_v2;
  auto& log = tunnel_log();

  // Connecting.
  runtime::WebSocketOptions options;
  options.max_message_bytes = settings.max_message_bytes;
  options.max_held_bytes = settings.max_held_bytes;
  options.connect_timeout = settings.connect_limit;
  options.resolver = settings.resolver;
  options.lookups = context.name_lookups;
  options.cancel = cancel;
  auto connected = co_await runtime::WebSocket::connect(config.tunnel_url, options);
  // Checked before the result of the connect, so a stop during the attempt is reported as
  // Cancelled even if the connection came up or failed for another reason.
  if (cancel.is_cancelled()) co_return ConnectionOutcome::Cancelled;
  if (!connected) {
    if (connected.error().kind == runtime::WebSocketError::Kind::cancelled)
      co_return ConnectionOutcome::Cancelled;
    log.warn("Station v2 connect failed; error={}", connected.error().message);
    // An address the client will never open (plain ws: off loopback) cannot succeed later.
    if (connected.error().kind == runtime::WebSocketError::Kind::refused_url)
      co_return ConnectionOutcome::Fatal;
    co_return ConnectionOutcome::Failed;
  }
  auto& socket = *connected;
  // Cancellation breaks the connection off, so that a send to a peer that stopped reading
  // cannot hold the attempt: the blocked step fails and the token is seen at once.
  const ConnectionBreaker breaker(socket, cancel);
  const auto limit = settings.send_limit;

  // Tool inventory and its digest. The probes take as long as the providers take, but they
  // take the run's cancellation too: a stop ends them at once rather than waiting for them.
  auto probing = context.runtime->station_tool_descriptors(cancel);
  auto probed = co_await runtime::unless_cancelled(cancel, std::move(probing));
  // There are two layers here: an empty `probed` means the token fired, while an error inside it
  // means the providers could not describe their tools.
  if (!probed || cancel.is_cancelled()) co_return ConnectionOutcome::Cancelled;
  auto& tools = *probed;
  if (!tools) {
    log.warn("Station provider descriptors are unavailable; error={}", tools.error().message);
    co_return ConnectionOutcome::Failed;
  }
  // This digest goes into the hello now, but the list itself is sent only after acceptance, in the
  // capability snapshot. `tools` must stay unchanged in between, or the two would disagree.
  auto digest = core::CapabilitySnapshot::descriptor_digest(*tools);
  if (!digest) {
    log.error("Station provider descriptor digest failed; error={}", digest.error().message());
    co_return ConnectionOutcome::Fatal;
  }

  // Identity claim: a stored id, else the pairing credential. A failing store counts as empty.
  std::optional<core::StationId> stored;
  if (auto loaded = context.token_store->load_station_id(); loaded) stored = *loaded;
  const auto& configured = v2.station_id;
  core::StationIdentityClaim claim;
  // A stored id is claimed even when a pairing credential is configured. The configured station id
  // is not claimed; it serves only as the identity to expect in the verdict when nothing is
  // stored.
  if (stored) {
    claim.value = core::StationIdentityClaim::Registered{*stored};
  } else {
    // The pairing credential of the protocol-2 section takes precedence, and the general install
    // token is the fallback. With neither, an unpaired Station has nothing to present.
    const auto& chosen = v2.pairing_credential ? v2.pairing_credential : config.install_token;
    if (!chosen) {
      log.error("unpaired Station v2 has no pairing credential");
      co_return ConnectionOutcome::Fatal;
    }
    auto credential = core::SensitiveString::make(std::string(*chosen));
    if (!credential) {
      log.error("Station pairing credential is invalid");
      co_return ConnectionOutcome::Fatal;
    }
    claim.value = core::StationIdentityClaim::Pairing{std::move(*credential)};
  }

  // Hello.
  core::StationHello hello;
  // Lowest and highest version are both 2, which matches usable() refusing frames of any other
  // protocol.
  hello.supported_protocols = core::ProtocolRange{2, 2};
  hello.identity = std::move(claim);
  hello.app_version = std::string(kAppVersion);
  hello.platform = config.platform;
  hello.architecture = station_architecture();
  hello.device_key_id = context.identity->key_id();
  hello.device_public_key = context.identity->public_key();
  hello.capability_digest = *digest;
  hello.config_revision = v2.config_revision;
  if (auto valid = hello.validate(); !valid) {
    log.error("Station Hello validation failed; error={}", valid.error().message());
    co_return ConnectionOutcome::Fatal;
  }
  // The hello is copied into the box, not moved, because its hash and the check of the response
  // need it again below. No server frame has supplied a generation yet, so this one goes out with
  // 1; the response then uses the challenge's generation and the announcements use the verdict's.
  if (!co_await send_as(socket, core::Box<core::StationHello>(hello), 1, limit))
    co_return ConnectionOutcome::Failed;

  // Challenge.
  auto challenge_frame = co_await recv_down(socket, settings.handshake_receive_limit);
  if (!challenge_frame || !usable(*challenge_frame)) co_return ConnectionOutcome::Failed;
  if (const auto* denied = std::get_if<core::StationDenied>(&challenge_frame->message)) {
    log.error("Station Hello denied; reason_code={}", denied->reason_code);
    co_return ConnectionOutcome::Fatal;
  }
  const auto* challenge = std::get_if<core::ServerChallenge>(&challenge_frame->message);
  // Any message other than a denial or a challenge is out of order at this point and ends the
  // attempt.
  if (!challenge) co_return ConnectionOutcome::Failed;

  // Signed response.
  auto hello_hash = hello.canonical_hash();
  if (!hello_hash) co_return ConnectionOutcome::Fatal;
  core::ChallengeResponse response;
  // Id and nonce are echoed from the challenge and the hash is taken over the hello just sent, so
  // the signature ties this device to this one exchange.
  response.challenge_id = challenge->challenge_id;
  response.server_nonce = challenge->server_nonce;
  response.hello_hash = *hello_hash;
  response.device_signature = empty_signature(context.identity->key_id());
  // The response is checked against the challenge, the hello and the current time before the
  // device key is used, so a response that fails the check is never signed.
  if (!response.validate_for(*challenge, hello, unix_time_ms())) co_return ConnectionOutcome::Fatal;
  auto signing_bytes = response.signing_bytes();
  if (!signing_bytes) co_return ConnectionOutcome::Fatal;
  // The signing bytes were taken with the placeholder signature in place; only the signature may
  // change after that, or it would no longer match the response.
  response.device_signature = context.identity->sign(*signing_bytes);
  if (!co_await send_as(socket, std::move(response), challenge_frame->connection_generation, limit))
    co_return ConnectionOutcome::Failed;

  // Verdict.
  auto verdict = co_await recv_down(socket, settings.handshake_receive_limit);
  if (!verdict || !usable(*verdict)) co_return ConnectionOutcome::Failed;
  if (const auto* denied = std::get_if<core::StationDenied>(&verdict->message)) {
    log.error("Station device proof denied; reason_code={}", denied->reason_code);
    co_return ConnectionOutcome::Fatal;
  }
  auto* boxed = std::get_if<core::Box<core::HelloAccepted>>(&verdict->message);
  if (!boxed) co_return ConnectionOutcome::Failed;
  auto& accepted = **boxed;
  const auto generation = verdict->connection_generation;

  // Acceptance: validated (a service key of small order included), the expected identity,
  // stored every time, and the runtime's own.
  if (!accepted.validate()) co_return ConnectionOutcome::Fatal;
  // The stored id wins over the configured one: with A stored and B configured, a verdict naming B
  // is refused. With neither there is nothing to compare here, but the id must still equal the
  // runtime's own below.
  const auto& expected = stored ? stored : configured;
  if (expected && *expected != accepted.station_id) {
    log.error("control plane returned a different Station identity");
    co_return ConnectionOutcome::Fatal;
  }
  // Written before the session starts, so that a later attempt which can load it claims a
  // registered identity and does not need the pairing credential.
  if (!context.token_store->store_station_id(accepted.station_id)) {
    log.error("could not persist accepted Station identity");
    co_return ConnectionOutcome::Fatal;
  }
  if (accepted.station_id != context.runtime->station_id()) co_return ConnectionOutcome::Fatal;

  // Announcements.
  core::CapabilitySnapshot snapshot;
  snapshot.station_id = accepted.station_id;
  snapshot.config_revision = v2.config_revision;
  // The list is moved out here, so `tools` must not be read after this line; the digest was
  // computed from it earlier and remains usable.
  snapshot.tools = std::move(*tools);
  if (!co_await send_as(socket, core::Box<core::CapabilitySnapshot>(std::move(snapshot)),
                        generation, limit))
    co_return ConnectionOutcome::Failed;
  auto asking = context.runtime->station_permission_states(cancel);
  auto permissions = co_await runtime::unless_cancelled(cancel, std::move(asking));
  // Unlike the tool probe, this result has no error layer: it is empty only when the token fired.
  if (!permissions || cancel.is_cancelled()) co_return ConnectionOutcome::Cancelled;
  core::PermissionSnapshot status;
  status.station_id = accepted.station_id;
  status.permissions = std::move(*permissions);
  status.observed_at_ms = unix_time_ms();
  if (!co_await send_as(socket, std::move(status), generation, limit))
    co_return ConnectionOutcome::Failed;

  // `accepted` refers into `verdict`, and the service's signing key is moved out of it here, after
  // every check on the acceptance has passed.
  auto state = make_shared_state(context, std::move(accepted.cloud_signing_key));
  // The session is awaited here because `socket` and `breaker` belong to this coroutine and have
  // to outlive it. It receives the verdict's generation and the digest announced in the hello.
  co_return co_await session(socket, std::move(state), generation, std::move(*digest), cancel,
                             settings);
}

}  // namespace tarno::chat_runner::station_link
