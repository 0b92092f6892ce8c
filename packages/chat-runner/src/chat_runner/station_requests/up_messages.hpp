#pragma once

// The small builders every part of request handling uses to answer the service.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "chat_runner/station_requests/shared_state.hpp"
#include "core/action/action_envelope.hpp"
#include "core/availability/availability_attestation.hpp"
#include "core/station_link/frames.hpp"
#include "runtime/channel.hpp"

namespace tarno::chat_runner::station_requests {

// Frames the Station sends, and frames the handshake accepts, are at most this long.
inline constexpr std::size_t kMaxFrameBytes = 2 * 1024 * 1024;

// The session's up queue holds this many messages.
inline constexpr std::size_t kUpQueueCapacity = 32;

// The sending end of the session's up queue.
using UpSender = runtime::Sender<core::StationUpMsgV2>;

// Puts `message` on the up queue without waiting; a full or closed queue drops it silently.
void offer(const UpSender& up, core::StationUpMsgV2 message);

// {action_id, passage_id, station_id, chamber_id} of the action's intent: how every answer names
// the action.
core::ActionReference action_reference(const core::ActionEnvelope& envelope);

// "action_denied" for `action`.
core::StationUpMsgV2 denied(const core::ActionReference& action, std::string_view reason_code,
                            std::string_view safe_message);
void send_denied(const UpSender& up, const core::ActionReference& action,
                 std::string_view reason_code, std::string_view safe_message);

// The Station's availability at `now_ms`, taking the connection's pause into account, valid for
// 90 seconds and signed with the device key; nothing when evaluating or signing fails.
std::optional<core::SignedAvailabilityAttestation> signed_availability(const SharedState& state,
                                                                       std::int64_t now_ms);

}  // namespace tarno::chat_runner::station_requests
