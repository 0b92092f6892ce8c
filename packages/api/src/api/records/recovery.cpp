/*
 * Maps recoveries, their timeline events, journal entries and the two recovery inputs between JSON
 * and their structs, and decides when a recovery may still be cancelled. That decision relies on
 * the mapping: it reads the status and the length of the timeline, and a timeline missing from the
 * JSON arrives as an empty one. The short aliases serve the field tables alone; the registering
 * macros take the full type names.
 */
#include "api/records/recovery.hpp"

#include "json/record.hpp"

namespace tarno::api {

namespace {
using RecoveryEvent = PassageRecoveryEventView;
using Recovery = PassageRecoveryView;
using Create = CreatePassageRecoveryInput;
}  // namespace

// The quoted record name is written out in full and does not follow the alias. The artifact hash,
// connection generation and reason code are optional, so an event without them holds none rather
// than an empty string or 0.
constexpr auto kPassageRecoveryEventView = json::record<RecoveryEvent>(
    "PassageRecoveryEventView", json::field("sequence", &RecoveryEvent::sequence),
    json::field("event_type", &RecoveryEvent::event_type),
    json::field("event_hash", &RecoveryEvent::event_hash),
    json::field("artifact_hash", &RecoveryEvent::artifact_hash),
    json::field("connection_generation", &RecoveryEvent::connection_generation),
    json::field("reason_code", &RecoveryEvent::reason_code),
    json::field("occurred_at_ms", &RecoveryEvent::occurred_at_ms));
TARNO_JSON_RECORD(PassageRecoveryEventView, kPassageRecoveryEventView)

constexpr auto kPassageRecoveryView = json::record<Recovery>(
    "PassageRecoveryView", json::field("id", &Recovery::id),
    json::field("passage_id", &Recovery::passage_id),
    json::field("requester_user_id", &Recovery::requester_user_id),
    json::field("station_owner_user_id", &Recovery::station_owner_user_id),
    json::field("station_id", &Recovery::station_id),
    json::field("chamber_id", &Recovery::chamber_id),
    json::field("selected_entry_ids", &Recovery::selected_entry_ids, json::defaulted),
    json::field("target_count", &Recovery::target_count),
    json::field("operation", &Recovery::operation),
    json::field("expected_journal_head", &Recovery::expected_journal_head),
    json::field("command_hash", &Recovery::command_hash),
    json::field("review_hash", &Recovery::review_hash),
    json::field("issued_at_ms", &Recovery::issued_at_ms),
    json::field("expires_at_ms", &Recovery::expires_at_ms),
    json::field("status", &Recovery::status),
    json::field("timeline", &Recovery::timeline, json::defaulted),
    json::field("delivery", &Recovery::delivery),
    json::field("local_owner_approval_required", &Recovery::local_owner_approval_required));
// selected_entry_ids and timeline fall back to empty lists. target_count is a separate number that
// nothing here compares with the length of selected_entry_ids, so the two may differ.
TARNO_JSON_RECORD(PassageRecoveryView, kPassageRecoveryView)

bool recovery_cancellable(const PassageRecoveryView& recovery) {
  // Both tests are needed. With "pending_delivery" and one event the result is true; a second
  // event makes it false even if the status is unchanged, and so does an empty timeline, since 0
  // is not 1.
  return recovery.status == "pending_delivery" && recovery.timeline.size() == 1;
}

constexpr auto kChangeJournalEntryView = json::record<ChangeJournalEntryView>(
    "ChangeJournalEntryView", json::field("entry", &ChangeJournalEntryView::entry));
// The entry is wrapped under a single "entry" member and keeps its own members unmapped.
TARNO_JSON_RECORD(ChangeJournalEntryView, kChangeJournalEntryView)

constexpr auto kCreatePassageRecoveryInput = json::record<Create>(
    "CreatePassageRecoveryInput", json::field("selected_entry_ids", &Create::selected_entry_ids),
    json::field("idempotency_key", &Create::idempotency_key),
    json::field("expires_in_ms", &Create::expires_in_ms));
// Unlike in PassageRecoveryView, selected_entry_ids has no default marker here. An empty selection
// is not rejected by this mapping, so the caller has to check for one.
TARNO_JSON_RECORD(CreatePassageRecoveryInput, kCreatePassageRecoveryInput)

constexpr auto kCancelPassageRecoveryInput = json::record<CancelPassageRecoveryInput>(
    "CancelPassageRecoveryInput",
    json::field("expected_review_hash", &CancelPassageRecoveryInput::expected_review_hash));
// The hash is passed on as given; an unset one is an empty string, not none.
TARNO_JSON_RECORD(CancelPassageRecoveryInput, kCancelPassageRecoveryInput)

}  // namespace tarno::api
