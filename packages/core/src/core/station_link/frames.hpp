#pragma once

// The protocol-2 frame: one envelope per WebSocket text frame around exactly one message. The
// Station writes up messages and reads down messages; both sets are tagged {"type", "data"}.
// The service's side reads the up messages of the handshake.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/action/action_envelope.hpp"
#include "core/action/capability_snapshot.hpp"
#include "core/action/permission_snapshot.hpp"
#include "core/action_result/action_result.hpp"
#include "core/custody/commit_proof.hpp"
#include "core/custody/custody_action.hpp"
#include "core/custody/handoff_offer.hpp"
#include "core/custody/source_release.hpp"
#include "core/custody/target_acceptance.hpp"
#include "core/domain/box.hpp"
#include "core/domain/identifiers.hpp"
#include "core/local_release/local_release_receipt.hpp"
#include "core/local_release/local_release_review.hpp"
#include "core/station_link/action_lifecycle.hpp"
#include "core/station_link/challenge.hpp"
#include "core/station_link/config.hpp"
#include "core/station_link/heartbeat.hpp"
#include "core/station_link/hello_accepted.hpp"
#include "core/station_link/recovery_review.hpp"
#include "core/station_link/recovery_review_decision.hpp"
#include "core/station_link/recovery_review_receipt.hpp"
#include "core/station_link/session_control.hpp"
#include "core/station_link/station_hello.hpp"
#include "json/error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// Large payloads are boxed so that a message stays small whatever its variant.
using StationUpMsgV2 =
    std::variant<Box<StationHello>, ChallengeResponse, Heartbeat, Box<CapabilitySnapshot>,
                 PermissionSnapshot, ActionReference, ActionProgress, Box<ActionResult>,
                 ActionDenied, ActionCancelled, ConfigApplied, StationError,
                 Box<SignedRecoveryReviewDecision>, Box<StationRecoveryReceipt>,
                 Box<SignedLocalReleaseReceipt>, Box<SignedSourceRelease>,
                 Box<TargetAcceptanceReceipt>, Box<SignedCustodyActionResult>>;

// The service's refusal, during the handshake or of a later operation.
struct StationDenied {
  std::string reason_code;
  std::string safe_message;
  bool operator==(const StationDenied&) const = default;
};
bool read_json(json::Reader& reader, StationDenied& value);

// The service's liveness probe.
struct StationPing {
  Uuid ping_id;
  std::int64_t sent_at_ms = 0;
  bool operator==(const StationPing&) const = default;
};
bool read_json(json::Reader& reader, StationPing& value);

// "pause" (index 7) and "drain" (index 8) carry the same record; the index tells them apart.
using StationDownMsgV2 =
    std::variant<ServerChallenge, Box<HelloAccepted>, StationDenied, Box<ConfigSnapshot>,
                 Box<ConfigDelta>, Box<ActionEnvelope>, CancelAction, StationControl,
                 StationControl, StationPing, RotateCredential, Box<RecoveryReviewEnvelope>,
                 Box<LocalReleaseReviewEnvelope>, Box<SignedHandoffOffer>, Box<CustodyCommitProof>,
                 Box<SignedCustodyActionEnvelope>>;

inline constexpr std::size_t kPauseIndex = 7;
inline constexpr std::size_t kDrainIndex = 8;

template <class Message>
struct WireEnvelope {
  std::uint16_t protocol = 2;
  Uuid message_id;
  std::uint64_t connection_generation = 0;
  Message message;
  bool operator==(const WireEnvelope&) const = default;
};

void write_json(json::Writer& writer, const StationUpMsgV2& message);
bool read_json(json::Reader& reader, StationDownMsgV2& message);
void write_json(json::Writer& writer, const WireEnvelope<StationUpMsgV2>& frame);
bool read_json(json::Reader& reader, WireEnvelope<StationDownMsgV2>& frame);

// The up messages of the handshake, under their names among the up messages: the hello, then
// the response to the service's challenge.
using StationHandshakeMsgV2 = std::variant<Box<StationHello>, ChallengeResponse>;
bool read_json(json::Reader& reader, StationHandshakeMsgV2& message);
bool read_json(json::Reader& reader, WireEnvelope<StationHandshakeMsgV2>& frame);

// The compact text of an up frame; fails only when a payload writer fails.
std::expected<std::string, json::Error> write_up_frame(const WireEnvelope<StationUpMsgV2>& frame);
// One down frame: the whole text must be one envelope. Signed payloads are integrity-checked
// while reading; signatures are not.
std::expected<WireEnvelope<StationDownMsgV2>, json::Error> read_down_frame(std::string_view text);
// One up frame of the handshake, read as read_down_frame reads; any other message fails.
std::expected<WireEnvelope<StationHandshakeMsgV2>, json::Error> read_handshake_frame(
    std::string_view text);

}  // namespace tarno::core
