/*
 * Runs the service's side of the Station handshake over one SocketPeer and exchanges JSON frames
 * with the Station. accept() keeps a fixed order: hello, challenge, response, signature check,
 * optional admission, "hello_accepted"; a step that fails ends it with a text saying which.
 * Handshake frames are read through the typed core records, while next() and next_of() take frames
 * as loose JSON. accept() and send() share generation_, which is set on acceptance and stamps the
 * frames sent without a generation of their own.
 */
#include "test_service/station_link.hpp"

#include <array>

#include "core/crypto/verify_signature.hpp"
#include "core/domain/identifiers.hpp"
#include "core/station_link/frames.hpp"
#include "json/write.hpp"
#include "test_service/generated.hpp"
#include "test_service/outside_json.hpp"

namespace tarno::test_service {
namespace {

using HandshakeFrame = core::WireEnvelope<core::StationHandshakeMsgV2>;

// The Station's next handshake frame, read through the link's own records: whatever its shape,
// a frame that is not one is a refusal with its reason.
std::expected<HandshakeFrame, std::string> next_handshake_frame(SocketPeer& peer,
                                                                const std::string& what,
                                                                std::uint64_t generation) {
  auto text = peer.next_frame();
  if (!text) return std::unexpected("no " + what);
  auto frame = core::read_handshake_frame(*text);
  if (!frame) return std::unexpected(what + " does not read: " + frame.error().text());
  // Checked before the generation, so a frame wrong in both is reported for its envelope.
  if (frame->protocol != 2 || frame->message_id.is_nil())
    return std::unexpected(what + " not in a protocol-2 envelope");
  // accept() expects generation 1 on the hello and, on the response, the generation its challenge
  // was sent with (7 by default).
  if (frame->connection_generation != generation)
    return std::unexpected(what + " not of generation " + std::to_string(generation));
  return std::move(*frame);
}

// What the handshake read, as the JSON its callers look at.
template <class T>
std::expected<nlohmann::json, std::string> tree_of(const T& value, const std::string& what) {
  // Goes through text because the record is written by the json layer and the callers want an
  // nlohmann tree. The parse runs with exceptions off, so a failure would give a discarded value
  // instead of a throw.
  auto text = json::to_text(value);
  if (!text) return std::unexpected(what + " does not write: " + text.error().text());
  return nlohmann::json::parse(*text, nullptr, false);
}

// The identity point: a key of small order.
std::string small_order_key() {
  // Ed25519 stores the y coordinate little-endian, so y = 1 is a first byte of 1 followed by 31
  // zeros.
  std::array<std::uint8_t, 32> bytes{};
  bytes[0] = 1;
  return core::Ed25519PublicKey(bytes).to_base64();
}

}  // namespace

const core::Ed25519Signer& service_signer() {
  // Built once, on the first call, and shared by the whole process; C++ makes that initialisation
  // thread-safe.
  static const core::Ed25519Signer signer = [] {
    std::array<std::uint8_t, 32> seed{};
    // The seed bytes count up from 0xA0 to 0xBF (0xA0 + 31), so the key pair is the same in each
    // run.
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0xA0 + i);
    return core::Ed25519Signer::from_seed(seed);
  }();
  return signer;
}

core::SigningKeyMetadata service_signing_key() {
  core::SigningKeyMetadata key;
  // The same id is written out again in the "hello_accepted" message of accept(); the two texts
  // have to stay equal.
  key.key_id = core::KeyId::from_text("local-service-1").value();
  key.public_key = service_signer().public_key();
  return key;
}

std::string new_uuid() { return core::Uuid::new_v4().to_string(); }

std::string message_type(const nlohmann::json& frame) {
  // Each key is tested before it is read, since operator[] on a const JSON object must not be
  // given a missing key.
  if (!frame.is_object() || !frame.contains("message")) return {};
  const auto& message = frame["message"];
  if (!message.is_object() || !message.contains("type") || !message["type"].is_string())
    return {};
  return message["type"].get<std::string>();
}

nlohmann::json message_data(const nlohmann::json& frame) {
  // An empty type also covers a message that is not an object, on which value() would throw. A
  // typed message without "data" gives null as well.
  if (message_type(frame).empty()) return nullptr;
  return frame["message"].value("data", nlohmann::json());
}

std::optional<nlohmann::json> StationLink::next(std::chrono::milliseconds wait) {
  auto text = peer_->next_frame(wait);
  if (!text) return std::nullopt;
  auto parsed = parse_outside(*text);
  // A frame that is not JSON comes back as a null value, distinct from std::nullopt for no frame
  // at all. next_of() relies on this: null has no type, so it is skipped and the wait goes on.
  if (parsed.is_discarded()) return nlohmann::json();
  return parsed;
}

std::optional<nlohmann::json> StationLink::next_of(std::string_view type,
                                                   std::chrono::milliseconds wait) {
  // Fixed once, so skipped frames do not extend the wait: with 10 s allowed and another type
  // arriving after 4 s, the next read gets about 6 s.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast truncates, so less than one whole millisecond left counts as expired.
    if (left.count() <= 0) return std::nullopt;
    auto frame = next(left);
    if (!frame) return std::nullopt;
    if (message_type(*frame) == type) return frame;
  }
}

std::string StationLink::send(std::string_view type, const nlohmann::json& data,
                              std::optional<std::uint64_t> generation,
                              std::optional<std::string> message_id, std::uint16_t protocol) {
  const auto id = message_id ? *message_id : new_uuid();
  // Without an explicit generation the frame carries generation_, which is 0 until accept() has
  // succeeded in admitting the Station.
  nlohmann::json frame = {
      {"protocol", protocol},
      {"message_id", id},
      {"connection_generation", generation ? *generation : generation_},
      {"message", {{"type", std::string(type)}, {"data", data}}}};
  peer_->send(frame.dump());
  return id;
}

std::expected<StationLink::Handshake, std::string> StationLink::accept(const Accept& options) {
  Handshake seen;
  auto hello_frame = next_handshake_frame(*peer_, "hello", 1);
  if (!hello_frame) return std::unexpected(hello_frame.error());
  const auto* boxed = std::get_if<core::Box<core::StationHello>>(&hello_frame->message);
  if (boxed == nullptr) return std::unexpected("a challenge response before the hello");
  const core::StationHello& hello = **boxed;
  if (auto valid = hello.validate(); !valid)
    return std::unexpected("hello refused: " + valid.error().message());
  auto hello_tree = tree_of(hello, "hello");
  if (!hello_tree) return std::unexpected(hello_tree.error());
  seen.hello = std::move(*hello_tree);

  const auto challenge_generation = options.generation;
  std::array<std::uint8_t, 32> nonce_bytes{};
  for (auto& b : nonce_bytes) b = static_cast<std::uint8_t>(std::rand());
  const auto issued = now_ms();
  const core::ServerChallenge challenge{core::Uuid::new_v4(), core::ChallengeNonce(nonce_bytes),
                                        issued, issued + options.challenge_lifetime_ms};
  // The generation is passed explicitly because generation_ is not set until the Station is
  // accepted.
  send("challenge",
       {{"challenge_id", challenge.challenge_id.to_string()},
        {"server_nonce", challenge.server_nonce.to_base64()},
        {"issued_at_ms", challenge.issued_at_ms},
        {"expires_at_ms", challenge.expires_at_ms}},
       challenge_generation);

  auto response_frame = next_handshake_frame(*peer_, "challenge response", challenge_generation);
  if (!response_frame) return std::unexpected(response_frame.error());
  const auto* response = std::get_if<core::ChallengeResponse>(&response_frame->message);
  if (response == nullptr) return std::unexpected("a second hello instead of the response");
  auto response_tree = tree_of(*response, "challenge response");
  if (!response_tree) return std::unexpected(response_tree.error());
  seen.response = std::move(*response_tree);
  // The challenge's id and nonce echoed, within its lifetime, for this hello's hash.
  if (auto valid = response->validate_for(challenge, hello, now_ms()); !valid)
    return std::unexpected("response refused: " + valid.error().message());
  // The bytes are derived from the response, whose fields were just matched to this challenge and
  // hello; a valid signature therefore covers this exchange and not an earlier one.
  auto signed_bytes = response->signing_bytes();
  if (!signed_bytes) return std::unexpected("response refused: " + signed_bytes.error().message());
  // The key comes from the hello itself, so the check proves that the Station holds the key it
  // presents. Whether that key belongs to a known Station is for `admit` to decide.
  const core::SigningKeyMetadata device{hello.device_key_id, core::SignatureAlgorithm::Ed25519,
                                        hello.device_public_key};
  if (auto verified =
          core::verify_detached_signature(device, response->device_signature, *signed_bytes);
      !verified)
    return std::unexpected("device signature refused: " + verified.error().message());

  std::string station = options.station_id;
  std::string credential_result = "accepted";
  // Called after the signature has verified, because admission may change stored Station state. A
  // refusal returns before generation_ is touched.
  if (options.admit) {
    auto admitted = options.admit(seen.hello);
    if (!admitted) {
      send("denied", {{"reason_code", admitted.error().reason_code},
                      {"safe_message", admitted.error().safe_message}},
           challenge_generation);
      return std::unexpected("denied: " + admitted.error().reason_code);
    }
    station = admitted->station_id;
    credential_result = admitted->credential_result;
  }
  // Reached with no id from the options or the admission: a registered Station keeps the id it
  // claims, and one with another kind of claim gets a new UUID.
  if (station.empty()) {
    const auto* registered =
        std::get_if<core::StationIdentityClaim::Registered>(&hello.identity.value);
    station = registered ? registered->station_id.to_string() : new_uuid();
  }
  // Has to precede the send below, which passes no generation and so takes this one.
  generation_ = options.generation;
  send("hello_accepted",
       {{"negotiated_protocol", 2},
        {"station_id", station},
        {"credential_result", credential_result},
        {"cloud_signing_key",
         {{"key_id", "local-service-1"},
          {"algorithm", "ed25519"},
          {"public_key", options.small_order_key
                             ? small_order_key()
                             : service_signer().public_key().to_base64()}}},
        {"policy_revision", 1},
        {"chamber_revision", 1},
        {"heartbeat_interval_ms", 30000},
        {"minimum_app_version", "0.2.1"}});
  return seen;
}

}  // namespace tarno::test_service
