#include "test_service/station_link.hpp"

#include <array>

#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {
namespace {

std::string message_type(const nlohmann::json& frame) {
  if (!frame.is_object() || !frame.contains("message")) return {};
  const auto& message = frame["message"];
  if (!message.is_object() || !message.contains("type") || !message["type"].is_string())
    return {};
  return message["type"].get<std::string>();
}

// The identity point: a key of small order.
std::string small_order_key() {
  std::array<std::uint8_t, 32> bytes{};
  bytes[0] = 1;
  return core::Ed25519PublicKey(bytes).to_base64();
}

}  // namespace

const core::Ed25519Signer& service_signer() {
  static const core::Ed25519Signer signer = [] {
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0xA0 + i);
    return core::Ed25519Signer::from_seed(seed);
  }();
  return signer;
}

core::SigningKeyMetadata service_signing_key() {
  core::SigningKeyMetadata key;
  key.key_id = core::KeyId::from_text("local-service-1").value();
  key.public_key = service_signer().public_key();
  return key;
}

std::string new_uuid() { return core::Uuid::new_v4().to_string(); }

std::optional<nlohmann::json> StationLink::next(std::chrono::milliseconds wait) {
  auto text = peer_->next_frame(wait);
  if (!text) return std::nullopt;
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) return nlohmann::json();
  return parsed;
}

std::optional<nlohmann::json> StationLink::next_of(std::string_view type,
                                                   std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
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
  auto hello = next();
  if (!hello || message_type(*hello) != "hello") return std::unexpected("no hello");
  if ((*hello)["connection_generation"] != 1) return std::unexpected("hello not of generation 1");
  seen.hello = (*hello)["message"]["data"];

  const auto challenge_generation = options.generation;
  const auto challenge_id = new_uuid();
  std::array<std::uint8_t, 32> nonce_bytes{};
  for (auto& b : nonce_bytes) b = static_cast<std::uint8_t>(std::rand());
  const auto nonce = core::ChallengeNonce(nonce_bytes).to_base64();
  const auto issued = now_ms();
  send("challenge",
       {{"challenge_id", challenge_id},
        {"server_nonce", nonce},
        {"issued_at_ms", issued},
        {"expires_at_ms", issued + options.challenge_lifetime_ms}},
       challenge_generation);

  auto response = next();
  if (!response || message_type(*response) != "challenge_response")
    return std::unexpected("no challenge response");
  if ((*response)["connection_generation"] != challenge_generation)
    return std::unexpected("response not of the challenge's generation");
  seen.response = (*response)["message"]["data"];
  const auto& r = seen.response;
  if (r["challenge_id"] != challenge_id || r["server_nonce"] != nonce)
    return std::unexpected("response does not echo the challenge");
  if (r["hello_hash"] != core::ContentHash::digest(seen.hello.dump()).to_hex())
    return std::unexpected("hello hash differs");
  // {challenge_id, hello_hash, protocol, server_nonce}: keys in byte order, compact.
  const nlohmann::json signed_payload = {{"protocol", 2},
                                         {"challenge_id", challenge_id},
                                         {"server_nonce", nonce},
                                         {"hello_hash", r["hello_hash"]}};
  const auto key = core::Ed25519PublicKey::from_base64(
      seen.hello["device_public_key"].get<std::string>());
  const auto signature = core::Ed25519Signature::from_base64(
      r["device_signature"]["signature"].get<std::string>());
  if (!key || !signature ||
      !core::ed25519_verify(*key, *signature, signed_payload.dump()))
    return std::unexpected("device signature does not verify");
  if (r["device_signature"]["key_id"] != seen.hello["device_key_id"])
    return std::unexpected("device signature under another key id");

  std::string station = options.station_id;
  std::string credential_result = "accepted";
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
  if (station.empty()) {
    const auto& identity = seen.hello["identity"];
    station = identity.contains("station_id") ? identity["station_id"].get<std::string>()
                                              : new_uuid();
  }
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
