/*
 * Turns the envelopes exchanged between a Station and the service into JSON text and back. A frame
 * has two layers: the envelope record with its protocol, message id and connection generation, and
 * inside it a message variant chosen by "type" with its payload under "data". Up frames are
 * written and down frames are read, while a narrower envelope reads just the two handshake
 * messages. Reading only parses; protocol and generation are not compared with anything here.
 */
#include "core/station_link/frames.hpp"

#include "json/read.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"
#include "json/write.hpp"

namespace tarno::core {

namespace {

// These two payloads are variants with named fields, read as objects only.
constexpr auto kStationDenied =
    json::record<StationDenied>("variant StationDownMsgV2::Denied",
                                json::field("reason_code", &StationDenied::reason_code),
                                json::field("safe_message", &StationDenied::safe_message))
        .object_only();
constexpr auto kPing =
    json::record<StationPing>("variant StationDownMsgV2::Ping",
                              json::field("ping_id", &StationPing::ping_id),
                              json::field("sent_at_ms", &StationPing::sent_at_ms))
        .object_only();

// Each name belongs to the alternative at the same index of StationUpMsgV2, so a new message must
// go in at the same place in both lists.
const json::TaggedSpec<StationUpMsgV2> kStationUp{
    "StationUpMsgV2",
    {"hello", "challenge_response", "heartbeat", "capability_snapshot", "permission_status",
     "action_accepted", "action_progress", "action_result", "action_denied", "action_cancelled",
     "config_applied", "station_error", "recovery_review_decision", "recovery_result",
     "local_release_receipt", "custody_source_release", "custody_target_acceptance",
     "custody_action_result"},
    "type",
    "data"};

// The same positional rule holds for the messages a Station reads. Its own types, such as "hello",
// have no entry and so cannot arrive as a down message.
const json::TaggedSpec<StationDownMsgV2> kStationDown{
    "StationDownMsgV2",
    {"challenge", "hello_accepted", "denied", "config_snapshot", "config_delta", "action",
     "cancel_action", "pause", "drain", "ping", "rotate_credential", "recovery_review",
     "local_release_review", "custody_offer", "custody_commit", "custody_action"},
    "type",
    "data"};

// Reads a smaller variant but carries the name of the full up message, which is what errors show.
// Both tags must stay spelled as in kStationUp, since that table writes them.
const json::TaggedSpec<StationHandshakeMsgV2> kStationHandshake{
    "StationUpMsgV2", {"hello", "challenge_response"}, "type", "data"};

// The frame types differ only in their message, so building all the records from one template
// keeps the envelope keys identical in both directions.
template <class Message>
constexpr auto envelope_spec(std::string_view name) {
  using Frame = WireEnvelope<Message>;
  return json::record<Frame>(name, json::field("protocol", &Frame::protocol),
                             json::field("message_id", &Frame::message_id),
                             json::field("connection_generation", &Frame::connection_generation),
                             json::field("message", &Frame::message));
}
constexpr auto kUpFrame = envelope_spec<StationUpMsgV2>("WireEnvelope");
constexpr auto kDownFrame = envelope_spec<StationDownMsgV2>("WireEnvelope");
constexpr auto kHandshakeFrame = envelope_spec<StationHandshakeMsgV2>("WireEnvelope");

}  // namespace

bool read_json(json::Reader& r, StationDenied& v) {
  return json::read_record(r, v, kStationDenied);
}
bool read_json(json::Reader& r, StationPing& v) {
  return json::read_record(r, v, kPing);
}

void write_json(json::Writer& w, const StationUpMsgV2& message) {
  json::write_adjacently_tagged(w, message, kStationUp);
}

bool read_json(json::Reader& r, StationDownMsgV2& message) {
  return json::read_adjacently_tagged(r, message, kStationDown);
}

void write_json(json::Writer& w, const WireEnvelope<StationUpMsgV2>& frame) {
  json::write_record(w, frame, kUpFrame);
}

bool read_json(json::Reader& r, WireEnvelope<StationDownMsgV2>& frame) {
  return json::read_record(r, frame, kDownFrame);
}

bool read_json(json::Reader& r, StationHandshakeMsgV2& message) {
  return json::read_adjacently_tagged(r, message, kStationHandshake);
}

bool read_json(json::Reader& r, WireEnvelope<StationHandshakeMsgV2>& frame) {
  return json::read_record(r, frame, kHandshakeFrame);
}

// The caller gets either the complete text or the error, never part of a frame.
std::expected<std::string, json::Error> write_up_frame(const WireEnvelope<StationUpMsgV2>& frame) {
  return json::to_text(frame);
}

// Envelope and message are read together, so a bad payload fails the whole frame and not even its
// message_id is returned.
std::expected<WireEnvelope<StationDownMsgV2>, json::Error> read_down_frame(std::string_view text) {
  return json::from_text<WireEnvelope<StationDownMsgV2>>(text);
}

// Meant for the opening of a connection: a later type such as "heartbeat" is not in the handshake
// table and cannot be read through this function.
std::expected<WireEnvelope<StationHandshakeMsgV2>, json::Error> read_handshake_frame(
    std::string_view text) {
  return json::from_text<WireEnvelope<StationHandshakeMsgV2>>(text);
}

}  // namespace tarno::core
