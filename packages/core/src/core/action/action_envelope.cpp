/*
 * Reads a signed action envelope from JSON, rebuilds the bytes its signature covers, and checks
 * its hash, clock and grants. A read goes through the plain wire record and then straight into the
 * integrity check. Signing bytes and integrity both come from one table, kActionEnvelope, handed
 * to the shared signed-record functions, so the two agree on which members are body, hash and
 * signature.
 */
#include "core/action/action_envelope.hpp"

#include "core/crypto/signed_record.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr auto kActionEnvelopeWire = json::record<ActionEnvelopeWire>(
    "ActionEnvelopeWire", json::field("action", &ActionEnvelopeWire::action),
    json::field("action_hash", &ActionEnvelopeWire::action_hash),
    json::field("cloud_signature", &ActionEnvelopeWire::cloud_signature));

// Has to give the same bytes as ActionEnvelope::signing_bytes, which works from kActionEnvelope
// instead; a member changed in one must change in the other.
constexpr auto kActionSigningPayload = json::record<ActionSigningPayload>(
    "ActionSigningPayload", json::field("protocol", &ActionSigningPayload::protocol),
    json::field("action_hash", &ActionSigningPayload::action_hash),
    json::field("action", &ActionSigningPayload::action));

// The action is the one signed record whose hash covers less than its body: the intent.
constexpr SignedRecordSpec<ActionEnvelope, BoundedAction> kActionEnvelope{
    .name = "ActionEnvelopeWire",
    .hash_label = "action",
    .separator = SigningSeparator::protocol(),
    .body = {"action", &ActionEnvelope::action},
    .hash = {"action_hash", &ActionEnvelope::action_hash},
    .signature = {"cloud_signature", &ActionEnvelope::cloud_signature},
    .validate = [](const BoundedAction& action) { return action.intent.validate(); },
    .hash_of =
        [](const BoundedAction& action) { return ContentHash::of_canonical(action.intent); }};

}  // namespace

bool read_json(json::Reader& reader, ActionEnvelopeWire& value) {
  return json::read_record(reader, value, kActionEnvelopeWire);
}

bool read_json(json::Reader& reader, ActionEnvelope& value) {
  ActionEnvelopeWire wire;
  if (!read_json(reader, wire)) return false;
  // The value is assigned before it is checked, so after a failed integrity check it holds the
  // rejected envelope and must not be used.
  value = ActionEnvelope{std::move(wire.action), wire.action_hash, std::move(wire.cloud_signature)};
  if (auto intact = value.verify_integrity(); !intact) return reader.fail(intact.error().message());
  return true;
}

void write_json(json::Writer& writer, const ActionSigningPayload& value) {
  json::write_record(writer, value, kActionSigningPayload);
}

std::expected<std::string, DomainError> ActionEnvelope::signing_bytes() const {
  return core::signing_bytes(kActionEnvelope, *this);
}

std::expected<void, DomainError> ActionEnvelope::verify_integrity() const {
  return core::verify_integrity(kActionEnvelope, *this);
}

std::expected<void, DomainError> ActionEnvelope::validate_for_execution(std::int64_t now_ms) const {
  // This has to come first: the steps below take a valid intent and a matching hash for granted.
  if (auto intact = verify_integrity(); !intact) return intact;
  // The intent is valid and action_hash is its hash: what remains of the action's own check.
  if (auto times = detail::check_action_times(action.intent, now_ms); !times) return times;
  // Passing the stored hash saves hashing the intent a second time, as
  // BoundedAction::validate_for_execution does.
  return detail::check_action_grants(action, action_hash, now_ms);
}

}  // namespace tarno::core
