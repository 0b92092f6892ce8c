/*
 * Ties the small action messages and the phase enum to their JSON names. Each table lists a
 * struct's members with their keys, and the macros at the end turn the tables into the functions
 * the header declares. Progress, denial, cancellation and the cancel request nest the reference
 * under "action", so its ids sit inside that object and not beside the message's own keys.
 */
#include "core/station_link/action_lifecycle.hpp"

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using Ref = ActionReference;
// One table serves the reference both as a payload of its own and inside the other messages, so
// changing a key here changes all of them.
constexpr auto kReference = json::record<Ref>(
    "ActionReference", json::field("action_id", &Ref::action_id),
    json::field("passage_id", &Ref::passage_id), json::field("station_id", &Ref::station_id),
    json::field("chamber_id", &Ref::chamber_id));

// Each value is paired with its text explicitly, so a new phase needs its own entry here.
constexpr auto kPhase = json::enum_spec<ActionPhase>(
    "ActionPhase", json::EnumName<ActionPhase>{ActionPhase::Inspect, "inspect"},
    json::EnumName<ActionPhase>{ActionPhase::Route, "route"},
    json::EnumName<ActionPhase>{ActionPhase::Act, "act"},
    json::EnumName<ActionPhase>{ActionPhase::Verify, "verify"},
    json::EnumName<ActionPhase>{ActionPhase::Rollback, "rollback"});

constexpr auto kProgress =
    json::record<ActionProgress>("ActionProgress", json::field("action", &ActionProgress::action),
                                 json::field("phase", &ActionProgress::phase),
                                 json::field("sequence", &ActionProgress::sequence),
                                 json::field("summary", &ActionProgress::summary));

constexpr auto kActionDenied =
    json::record<ActionDenied>("ActionDenied", json::field("action", &ActionDenied::action),
                               json::field("reason_code", &ActionDenied::reason_code),
                               json::field("safe_message", &ActionDenied::safe_message));

constexpr auto kCancelled = json::record<ActionCancelled>(
    "ActionCancelled", json::field("action", &ActionCancelled::action),
    json::field("execution_started", &ActionCancelled::execution_started));

constexpr auto kCancel =
    json::record<CancelAction>("CancelAction", json::field("action", &CancelAction::action),
                               json::field("reason_code", &CancelAction::reason_code));

}  // namespace

// These stand outside the unnamed namespace because they define functions that other sources link
// to.
TARNO_JSON_RECORD(ActionReference, kReference)
TARNO_JSON_RECORD(ActionProgress, kProgress)
TARNO_JSON_RECORD(ActionDenied, kActionDenied)
TARNO_JSON_RECORD(ActionCancelled, kCancelled)
TARNO_JSON_RECORD(CancelAction, kCancel)

TARNO_JSON_ENUM(ActionPhase, kPhase)

}  // namespace tarno::core
