/*
 * Ties a Passage's schedule history and the two schedule inputs to their JSON keys. The overview
 * table refers to whole revisions through its `revisions` key, so a change to the revision table
 * also changes what an overview carries. The two aliases only shorten the member pointers; the
 * macro lines use the full struct names.
 */
#include "api/records/schedule.hpp"

#include "json/record.hpp"

namespace tarno::api {

namespace {
using Revision = PassageScheduleRevisionView;
using Overview = PassageScheduleOverviewView;
}  // namespace

// `timing` and `supersedes` are optional members but are not marked json::defaulted, unlike
// `revisions` in the overview. `contract_revision` and `revision` share a type, as do the three
// hash and id texts around them, so the compiler cannot catch a crossed pair.
constexpr auto kPassageScheduleRevisionView = json::record<Revision>(
    "PassageScheduleRevisionView", json::field("id", &Revision::id),
    json::field("passage_id", &Revision::passage_id), json::field("revision", &Revision::revision),
    json::field("kind", &Revision::kind),
    json::field("contract_revision", &Revision::contract_revision),
    json::field("contract_hash", &Revision::contract_hash),
    json::field("timing", &Revision::timing), json::field("supersedes", &Revision::supersedes),
    json::field("schedule_hash", &Revision::schedule_hash),
    json::field("created_by", &Revision::created_by),
    json::field("created_at_ms", &Revision::created_at_ms));
TARNO_JSON_RECORD(PassageScheduleRevisionView, kPassageScheduleRevisionView)

constexpr auto kPassageScheduleOverviewView = json::record<Overview>(
    "PassageScheduleOverviewView", json::field("passage_id", &Overview::passage_id),
    json::field("state", &Overview::state),
    json::field("current_revision", &Overview::current_revision),
    json::field("current_hash", &Overview::current_hash),
    json::field("scheduled_at_ms", &Overview::scheduled_at_ms),
    json::field("deadline_at_ms", &Overview::deadline_at_ms),
    json::field("revisions", &Overview::revisions, json::defaulted));
// The four optional members describe the current schedule, while `revisions` is the only field
// here marked json::defaulted.
TARNO_JSON_RECORD(PassageScheduleOverviewView, kPassageScheduleOverviewView)

constexpr auto kCreatePassageScheduleInput = json::record<CreatePassageScheduleInput>(
    "CreatePassageScheduleInput",
    json::field("contract_revision", &CreatePassageScheduleInput::contract_revision),
    json::field("contract_hash", &CreatePassageScheduleInput::contract_hash),
    json::field("idempotency_key", &CreatePassageScheduleInput::idempotency_key));
// Names the contract by both revision number and hash, and holds no time: the timing is not part
// of this input.
TARNO_JSON_RECORD(CreatePassageScheduleInput, kCreatePassageScheduleInput)

constexpr auto kCancelPassageScheduleInput = json::record<CancelPassageScheduleInput>(
    "CancelPassageScheduleInput",
    json::field("expected_hash", &CancelPassageScheduleInput::expected_hash),
    json::field("idempotency_key", &CancelPassageScheduleInput::idempotency_key));
// Cancelling names a single expected hash in place of the contract's revision and hash; both
// inputs carry an idempotency key.
TARNO_JSON_RECORD(CancelPassageScheduleInput, kCancelPassageScheduleInput)

}  // namespace tarno::api
