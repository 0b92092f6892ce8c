/*
 * Lists the JSON members of the custody records and of the two inputs that start and cancel a
 * handoff. The signature and event records are described first because the handoff nests them: two
 * optional signatures and a list of events. Short aliases keep the member pointers readable, while
 * the record names and the macros use the full type names. As the tables use quoted names, neither
 * an alias nor a C++ rename may change those strings.
 */
#include "api/records/custody.hpp"

#include "json/record.hpp"

namespace tarno::api {

namespace {
using Signature = CustodySignatureProjectionView;
using HandoffEvent = PassageHandoffEventView;
using Handoff = PassageHandoffView;
using Preview = PassageCustodyPreviewView;
using Initiate = InitiatePassageHandoffInput;
}  // namespace

constexpr auto kCustodySignatureProjectionView = json::record<Signature>(
    "CustodySignatureProjectionView", json::field("verified", &Signature::verified),
    json::field("signed_content_hash", &Signature::signed_content_hash));
// The macro names the type in full because the alias Signature exists just for this source file.
TARNO_JSON_RECORD(CustodySignatureProjectionView, kCustodySignatureProjectionView)

constexpr auto kPassageHandoffEventView = json::record<HandoffEvent>(
    "PassageHandoffEventView", json::field("sequence", &HandoffEvent::sequence),
    json::field("event_type", &HandoffEvent::event_type),
    json::field("event_hash", &HandoffEvent::event_hash),
    json::field("artifact_hash", &HandoffEvent::artifact_hash),
    json::field("occurred_at_ms", &HandoffEvent::occurred_at_ms));
// sequence and occurred_at_ms are separate members; the table passes both on and derives neither
// from the other.
TARNO_JSON_RECORD(PassageHandoffEventView, kPassageHandoffEventView)

constexpr auto kPassageHandoffView = json::record<Handoff>(
    "PassageHandoffView", json::field("id", &Handoff::id),
    json::field("passage_id", &Handoff::passage_id),
    json::field("accepted_contract_hash", &Handoff::accepted_contract_hash),
    json::field("from_epoch", &Handoff::from_epoch), json::field("to_epoch", &Handoff::to_epoch),
    json::field("source_station_id", &Handoff::source_station_id),
    json::field("target_station_id", &Handoff::target_station_id),
    json::field("target_chamber_id", &Handoff::target_chamber_id),
    json::field("checkpoint_hash", &Handoff::checkpoint_hash),
    json::field("allowed_remaining_step_ids", &Handoff::allowed_remaining_step_ids,
                json::defaulted),
    json::field("issued_at_ms", &Handoff::issued_at_ms),
    json::field("expires_at_ms", &Handoff::expires_at_ms),
    json::field("reason_code", &Handoff::reason_code),
    json::field("offer_hash", &Handoff::offer_hash), json::field("status", &Handoff::status),
    json::field("commit_hash", &Handoff::commit_hash),
    json::field("source_signature", &Handoff::source_signature),
    json::field("target_signature", &Handoff::target_signature),
    json::field("timeline", &Handoff::timeline, json::defaulted),
    json::field("source_delivery", &Handoff::source_delivery));
// Two lists, allowed_remaining_step_ids and timeline, may be absent and then read as empty.
// commit_hash, both signatures and source_delivery are optionals in the struct instead, so their
// absence stays visible to the caller.
TARNO_JSON_RECORD(PassageHandoffView, kPassageHandoffView)

constexpr auto kPassageCustodyPreviewView = json::record<Preview>(
    "PassageCustodyPreviewView", json::field("passage_id", &Preview::passage_id),
    json::field("accepted_contract_hash", &Preview::accepted_contract_hash),
    json::field("custody_epoch", &Preview::custody_epoch),
    json::field("source_station_id", &Preview::source_station_id),
    json::field("source_chamber_id", &Preview::source_chamber_id),
    json::field("checkpoint_hash", &Preview::checkpoint_hash),
    json::field("remaining_step_ids", &Preview::remaining_step_ids, json::defaulted));
// The list is called remaining_step_ids here, allowed_remaining_step_ids in the handoff and
// expected_remaining_step_ids in the input below. These are three distinct wire names and must not
// be merged.
TARNO_JSON_RECORD(PassageCustodyPreviewView, kPassageCustodyPreviewView)

constexpr auto kInitiatePassageHandoffInput = json::record<Initiate>(
    "InitiatePassageHandoffInput", json::field("target_station_id", &Initiate::target_station_id),
    json::field("target_chamber_id", &Initiate::target_chamber_id),
    json::field("expected_remaining_step_ids", &Initiate::expected_remaining_step_ids),
    json::field("idempotency_key", &Initiate::idempotency_key),
    json::field("reason_code", &Initiate::reason_code),
    json::field("expires_in_ms", &Initiate::expires_in_ms));
// No member is marked json::defaulted, in contrast to the lists in the records above. An empty
// expected_remaining_step_ids is a list with no steps, not an unset member.
TARNO_JSON_RECORD(InitiatePassageHandoffInput, kInitiatePassageHandoffInput)

constexpr auto kCancelPassageHandoffInput = json::record<CancelPassageHandoffInput>(
    "CancelPassageHandoffInput",
    json::field("expected_offer_hash", &CancelPassageHandoffInput::expected_offer_hash));
TARNO_JSON_RECORD(CancelPassageHandoffInput, kCancelPassageHandoffInput)

}  // namespace tarno::api
