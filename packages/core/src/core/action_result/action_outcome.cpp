/*
 * Converts the two status unions, ActionOutcome and EffectReport, to and from JSON objects tagged
 * by "status". Each alternative with fields has a record table, and each union has a TaggedSpec
 * that names its alternatives. The read and write functions hand the variant and its spec to the
 * internally tagged helpers. Text lengths are not checked here; that is left to
 * ActionResultBody::validate.
 */
#include "core/action_result/action_outcome.hpp"

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

// Payload names read "struct variant ActionOutcome::Failed" in errors.
constexpr auto kEffectUnknown = json::record<ActionOutcome::EffectUnknown>(
    "variant ActionOutcome::EffectUnknown",
    json::field("safe_message", &ActionOutcome::EffectUnknown::safe_message));
constexpr auto kWithheld = json::record<ActionOutcome::CompletedOutputWithheld>(
    "variant ActionOutcome::CompletedOutputWithheld",
    json::field("error_code", &ActionOutcome::CompletedOutputWithheld::error_code),
    json::field("safe_message", &ActionOutcome::CompletedOutputWithheld::safe_message));
constexpr auto kFailed = json::record<ActionOutcome::Failed>(
    "variant ActionOutcome::Failed", json::field("error_code", &ActionOutcome::Failed::error_code),
    json::field("safe_message", &ActionOutcome::Failed::safe_message));

// The names follow the order of the alternatives in ActionOutcome::value, so a reordered variant
// needs this list reordered too, or a status would stand for another alternative.
const json::TaggedSpec<decltype(ActionOutcome::value)> kActionOutcome{
    "ActionOutcome",
    {"completed", "effect_unknown", "completed_output_withheld", "failed"},
    "status"};

using Effect = EffectReport;
// The Changed and Unreported alternatives have no table because they carry no fields and are
// marked json_unit.
constexpr auto kNoChange = json::record<Effect::NoChange>(
    "variant EffectReport::NoChange", json::field("reason_code", &Effect::NoChange::reason_code));
constexpr auto kUnknown = json::record<Effect::Unknown>(
    "variant EffectReport::Unknown", json::field("reason_code", &Effect::Unknown::reason_code));

// Same order as EffectReport::value: "no_change" is second here as NoChange is second there.
const json::TaggedSpec<decltype(Effect::value)> kEffect{
    "EffectReport", {"unreported", "no_change", "changed", "unknown"}, "status"};

}  // namespace

TARNO_JSON_RECORD(ActionOutcome::EffectUnknown, kEffectUnknown)
TARNO_JSON_RECORD(ActionOutcome::CompletedOutputWithheld, kWithheld)
TARNO_JSON_RECORD(ActionOutcome::Failed, kFailed)
TARNO_JSON_RECORD(EffectReport::NoChange, kNoChange)
TARNO_JSON_RECORD(EffectReport::Unknown, kUnknown)

bool read_json(json::Reader& reader, ActionOutcome& value) {
  // The variant itself is filled in, so the wrapping struct adds no level to the JSON.
  return json::read_internally_tagged(reader, value.value, kActionOutcome);
}
void write_json(json::Writer& writer, const ActionOutcome& value) {
  json::write_internally_tagged(writer, value.value, kActionOutcome);
}
bool read_json(json::Reader& reader, EffectReport& value) {
  return json::read_internally_tagged(reader, value.value, kEffect);
}
void write_json(json::Writer& writer, const EffectReport& value) {
  json::write_internally_tagged(writer, value.value, kEffect);
}

}  // namespace tarno::core
