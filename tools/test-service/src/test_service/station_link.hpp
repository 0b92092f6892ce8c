#pragma once

// The service's side of Station link protocol 2 on one tunnel connection, for tests: the
// handshake (a challenge, the device-signed response checked against the hello's key and
// hash, then "hello_accepted" under the service's signing key), the Station's frames read as
// JSON, and down frames of any kind sent with any envelope.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/ed25519.hpp"
#include "test_service/sockets.hpp"
#include "test_service/station_admission.hpp"

namespace tarno::test_service {

// The service's signing key of every tunnel connection: a fixed seed, the key id
// "local-service-1".
const core::Ed25519Signer& service_signer();
core::SigningKeyMetadata service_signing_key();

class StationLink {
 public:
  explicit StationLink(std::shared_ptr<SocketPeer> peer) : peer_(std::move(peer)) {}

  SocketPeer& peer() { return *peer_; }
  std::uint64_t generation() const { return generation_; }

  struct Accept {
    std::string station_id;  // empty: the id the hello claims
    std::uint64_t generation = 7;
    bool small_order_key = false;  // a service key of small order instead of the real one
    std::int64_t challenge_lifetime_ms = 60'000;
    // When set, decides on the verified hello (Service::admit_station): a refusal is sent as
    // "denied"; an admission names the Station and the credential result.
    std::function<std::expected<StationAdmission, StationRefusal>(const nlohmann::json& hello)>
        admit = nullptr;
  };
  struct Handshake {
    nlohmann::json hello;     // the hello's data
    nlohmann::json response;  // the challenge response's data
  };
  // An error text when the Station's hello or response is not what the service expects, or
  // "denied: {reason_code}" when `admit` refused it.
  std::expected<Handshake, std::string> accept(const Accept& options);
  std::expected<Handshake, std::string> accept() { return accept(Accept{}); }

  // The Station's next frame (the whole envelope); none within `wait`.
  std::optional<nlohmann::json> next(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // The next frame whose message is of `type`, skipping the others.
  std::optional<nlohmann::json> next_of(std::string_view type,
                                        std::chrono::milliseconds wait = std::chrono::seconds(10));

  // A down frame: protocol 2, the connection's generation and a new message id unless given.
  // Returns the message id.
  std::string send(std::string_view type, const nlohmann::json& data,
                   std::optional<std::uint64_t> generation = std::nullopt,
                   std::optional<std::string> message_id = std::nullopt,
                   std::uint16_t protocol = 2);

 private:
  std::shared_ptr<SocketPeer> peer_;
  std::uint64_t generation_ = 0;
};

// A new random UUID's text.
std::string new_uuid();

// A Station frame's message type, empty when the frame names none as text; and its message's
// data, null then. A Station's frames are read as they come, whatever their shape.
std::string message_type(const nlohmann::json& frame);
nlohmann::json message_data(const nlohmann::json& frame);

}  // namespace tarno::test_service
